// A small Word (.docx) writer: paragraphs and level-2 headings over a
// document whose "Normal" style is Calibri 11 pt. Built on libzip.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace omb::app {

struct DocxBlock {
    bool heading = false;  // a level-2 heading, else a paragraph
    std::string text;      // UTF-8; line ends in a paragraph become line breaks
};

// Splits a note's text into headings and paragraphs: a heading line closes
// the lines collected so far (joined, trimmed, one paragraph when not empty).
std::vector<DocxBlock> note_to_docx_blocks(const std::string& text);

// The whole .docx file as bytes. Characters XML cannot carry are dropped.
std::string build_docx(const std::vector<DocxBlock>& blocks);

// Writes the document to `path`, replacing a file of that name atomically.
// Throws std::runtime_error / std::system_error on failure.
void save_docx(const std::filesystem::path& path, const std::vector<DocxBlock>& blocks);

// Text for XML character data: invalid UTF-8 and code points XML forbids are
// dropped; & < > " are escaped.
std::string xml_text(const std::string& utf8);

}  // namespace omb::app
