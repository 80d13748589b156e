// Unpacking a self-upgrade archive. Every entry is checked before anything is
// written: an absolute name, a ".." part, a control character in the name, or
// an entry that is a link, device, pipe or socket refuses the whole archive.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace omb::setup {

class ArchiveRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Unpacks `zip` into the empty folder `dest` (files 0644, or 0755 where the
// archive marks them executable). Throws ArchiveRefused for an unsafe or
// broken archive; `dest` may then hold part of it.
void extract_archive(const std::filesystem::path& zip, const std::filesystem::path& dest);

// The folder to copy from: the one folder `extracted` holds when it holds
// exactly one entry and that is a folder, else `extracted` itself.
std::filesystem::path archive_source(const std::filesystem::path& extracted);

}  // namespace omb::setup
