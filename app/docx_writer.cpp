#include "app/docx_writer.h"

#include <zip.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/atomic_file.h"
#include "app/note_headings.h"

namespace omb::app {

namespace {

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool xml_allowed(uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
size_t utf8_next(const std::string& s, size_t i, uint32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t min;
    if (c < 0x80) { cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(</Types>)";

const char* kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

const char* kDocumentRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// "Normal" is Calibri 11 pt (sizes are in half points); "Heading2" is the
// built-in level-2 heading, so outline views and readers see the structure.
const char* kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/>)"
    R"(<w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr></w:rPrDefault><w:pPrDefault/></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/>)"
    R"(<w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/>)"
    R"(<w:next w:val="Normal"/><w:uiPriority w:val="9"/><w:qFormat/>)"
    R"(<w:pPr><w:keepNext/><w:spacing w:before="200" w:after="0"/><w:outlineLvl w:val="1"/></w:pPr>)"
    R"(<w:rPr><w:b/><w:bCs/><w:color w:val="4F81BD"/><w:sz w:val="26"/><w:szCs w:val="26"/></w:rPr></w:style>)"
    R"(</w:styles>)";

// One run per paragraph; line ends become <w:br/>, tabs <w:tab/>.
void append_runs(std::ostringstream& out, const std::string& text) {
    out << "<w:r>";
    std::string piece;
    auto flush = [&] {
        if (!piece.empty()) out << "<w:t xml:space=\"preserve\">" << xml_text(piece) << "</w:t>";
        piece.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') continue;
        if (c == '\n') { flush(); out << "<w:br/>"; }
        else if (c == '\t') { flush(); out << "<w:tab/>"; }
        else piece += c;
    }
    flush();
    out << "</w:r>";
}

struct ZipDeleter {
    void operator()(zip_t* z) const { if (z) zip_discard(z); }
};

}  // namespace

std::string xml_text(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const size_t len = utf8_next(s, i, cp);
        if (len == 0) { ++i; continue; }
        if (xml_allowed(cp)) {
            switch (cp) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default: out.append(s, i, len);
            }
        }
        i += len;
    }
    return out;
}

std::vector<DocxBlock> note_to_docx_blocks(const std::string& text) {
    std::vector<DocxBlock> blocks;
    std::string collected;
    bool any = false;
    auto write_out = [&] {
        const std::string para = trim(collected);
        if (!para.empty()) blocks.push_back({false, para});
        collected.clear();
        any = false;
    };
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string name;
        if (is_note_heading_line(line, &name)) {
            write_out();
            blocks.push_back({true, name});
        } else {
            if (any) collected += '\n';
            collected += line;
            any = true;
        }
    }
    write_out();
    return blocks;
}

std::string build_docx(const std::vector<DocxBlock>& blocks) {
    std::ostringstream doc;
    doc << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" << "\n"
        << R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
    for (const auto& b : blocks) {
        doc << "<w:p>";
        if (b.heading) doc << R"(<w:pPr><w:pStyle w:val="Heading2"/></w:pPr>)";
        append_runs(doc, b.text);
        doc << "</w:p>";
    }
    doc << R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
        << R"(<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="708" w:footer="708" w:gutter="0"/>)"
        << "</w:sectPr></w:body></w:document>";
    const std::string document = doc.str();

    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!src) throw std::runtime_error(std::string("zip: ") + zip_error_strerror(&err));
    zip_source_keep(src);  // we read the archive back from it after closing
    std::unique_ptr<zip_t, ZipDeleter> archive(zip_open_from_source(src, ZIP_TRUNCATE, &err));
    if (!archive) {
        zip_source_free(src);
        throw std::runtime_error(std::string("zip: ") + zip_error_strerror(&err));
    }
    auto add = [&](const char* name, const std::string& content) {
        zip_source_t* s = zip_source_buffer(archive.get(), content.data(), content.size(), 0);
        if (!s || zip_file_add(archive.get(), name, s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (s) zip_source_free(s);
            throw std::runtime_error(std::string("zip: ") + zip_strerror(archive.get()));
        }
    };
    // The content buffers must outlive zip_close, which reads them.
    const std::string types = kContentTypes, rels = kRootRels, docrels = kDocumentRels,
                      styles = kStyles;
    try {
        add("[Content_Types].xml", types);
        add("_rels/.rels", rels);
        add("word/document.xml", document);
        add("word/_rels/document.xml.rels", docrels);
        add("word/styles.xml", styles);
    } catch (...) {
        archive.reset();
        zip_source_free(src);
        throw;
    }
    if (zip_close(archive.get()) < 0) {
        const std::string msg = zip_strerror(archive.get());
        archive.reset();
        zip_source_free(src);
        throw std::runtime_error("zip: " + msg);
    }
    archive.release();

    std::string bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src, &st) < 0 || zip_source_open(src) < 0) {
        zip_source_free(src);
        throw std::runtime_error("zip: cannot read the archive back");
    }
    bytes.resize(st.size);
    const zip_int64_t n = zip_source_read(src, bytes.data(), st.size);
    zip_source_close(src);
    zip_source_free(src);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
        throw std::runtime_error("zip: short read of the archive");
    return bytes;
}

void save_docx(const std::filesystem::path& path, const std::vector<DocxBlock>& blocks) {
    platform::write_file_atomic(path, build_docx(blocks));
}

}  // namespace omb::app
