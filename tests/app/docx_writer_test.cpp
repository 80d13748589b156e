// The Word writer: headings and paragraphs of a note read back by python-docx.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/docx_writer.h"
#include "app/note_headings.h"

namespace fs = std::filesystem;
using omb::app::DocxBlock;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/omb_docx_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::error_code ec; fs::remove_all(path, ec); }
};

// "H:<text>" per heading and "P:<text>" per paragraph (line breaks as \n), with the style name.
std::string read_back(const fs::path& file) {
    const fs::path script = file.parent_path() / "read.py";
    std::ofstream(script) << R"(import sys, docx
d = docx.Document(sys.argv[1])
out = []
st = d.styles['Normal']
out.append('FONT:%s:%s' % (st.font.name, st.font.size.pt if st.font.size else None))
for p in d.paragraphs:
    kind = 'H' if p.style.name == 'Heading 2' else 'P'
    out.append(kind + ':' + p.text.replace('\n', '\\n'))
sys.stdout.buffer.write('\n'.join(out).encode('utf-8'))
)";
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace

TEST(NoteHeadings, LinesThatAreHeadings) {
    struct Case { const char* line; bool heading; const char* name; } cases[] = {
        {"── Bedömning ──", true, "Bedömning"},
        {"  ──Plan──   ", true, "Plan"},
        {"──  Subjective findings  ──\t", true, "Subjective findings"},
        {"Bedömning", true, "Bedömning"},
        {"  Psykiskt status ", true, "Psykiskt status"},
        {"Aktivitetsbegränsning", true, "Aktivitetsbegränsning"},
        {"──  ──", false, ""},
        {"────", false, ""},
        {"── Plan", false, ""},
        {"bedömning", false, ""},
        {"Bedömning: stable", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string name;
        EXPECT_EQ(omb::app::is_note_heading_line(c.line, &name), c.heading) << c.line;
        if (c.heading) {
            EXPECT_EQ(name, c.name) << c.line;
        }
    }
}

TEST(DocxWriter, NoteSplitsIntoHeadingsAndParagraphs) {
    const auto blocks = omb::app::note_to_docx_blocks(
        "Intro line\n\n── Bedömning ──\nText\n\nMore\n── Plan ──\nOrdination\nRest 1\n  \n");
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_FALSE(blocks[0].heading);
    EXPECT_EQ(blocks[0].text, "Intro line");
    EXPECT_TRUE(blocks[1].heading);
    EXPECT_EQ(blocks[1].text, "Bedömning");
    EXPECT_EQ(blocks[2].text, "Text\n\nMore");
    // Two headings in a row leave no empty paragraph between them.
    EXPECT_TRUE(blocks[3].heading);
    EXPECT_EQ(blocks[3].text, "Plan");
    EXPECT_TRUE(blocks[4].heading);
    EXPECT_EQ(blocks[4].text, "Ordination");
    EXPECT_FALSE(blocks[5].heading);
    EXPECT_EQ(blocks[5].text, "Rest 1");
    EXPECT_TRUE(omb::app::note_to_docx_blocks("  \n\n").empty());
}

TEST(DocxWriter, XmlTextDropsForbiddenCharacters) {
    EXPECT_EQ(omb::app::xml_text("a<b>&\"c\""), "a&lt;b&gt;&amp;&quot;c&quot;");
    EXPECT_EQ(omb::app::xml_text(std::string("x\x01y\x0bz\x1f", 6) + "\xef\xbf\xbe"), "xyz");
    EXPECT_EQ(omb::app::xml_text("bad \xff\xc3 ok \xed\xa0\x80!"), "bad  ok !");
    EXPECT_EQ(omb::app::xml_text("åäö 😀 \t\n"), "åäö 😀 \t\n");
}

TEST(DocxWriter, SavedDocumentReadsBackWithHeadingsAndParagraphs) {
    TempDir dir;
    const fs::path file = dir.path / "ClinicalNote_2026-01-01.docx";
    const std::string note =
        "Patient seen today.\n"
        "── Aktuellt ──\n"
        "Cough for 3 days <mild> & dry \x01\x07.\n"
        "Second line 😀\n"
        "\n"
        "Bedömning\n"
        "Text\n\nMore\n";
    omb::app::save_docx(file, omb::app::note_to_docx_blocks(note));
    EXPECT_EQ(read_back(file),
              "FONT:Calibri:11.0\n"
              "P:Patient seen today.\n"
              "H:Aktuellt\n"
              "P:Cough for 3 days <mild> & dry .\\nSecond line 😀\n"
              "H:Bedömning\n"
              "P:Text\\n\\nMore");

    // Saving again replaces the file whole.
    omb::app::save_docx(file, {{true, "Only"}});
    EXPECT_EQ(read_back(file), "FONT:Calibri:11.0\nH:Only");
}

TEST(DocxWriter, SaveIntoMissingFolderThrowsAndLeavesNothing) {
    TempDir dir;
    const fs::path file = dir.path / "missing" / "Note.docx";
    EXPECT_ANY_THROW(omb::app::save_docx(file, {{false, "x"}}));
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
    // An unwritable folder: the old file stays and no temporary file is left.
    const fs::path kept = dir.path / "Kept.docx";
    omb::app::save_docx(kept, {{false, "old"}});
    const auto size = fs::file_size(kept);
    chmod(dir.path.c_str(), 0500);
    if (access(dir.path.c_str(), W_OK) != 0) {  // root can write anyway
        EXPECT_ANY_THROW(omb::app::save_docx(kept, {{false, "new text"}}));
        EXPECT_EQ(fs::file_size(kept), size);
    }
    chmod(dir.path.c_str(), 0700);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 1);
}
