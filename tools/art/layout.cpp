// The invitation text: its source is written in paragraphs, and this turns
// it into screen lines that fit the 640-pixel canvas in the proportional font.
//
// Source lines:  "; ..." is a note to ourselves and dropped;  "> text" is
// centred;  "| text" is kept as it stands;  "- text" starts a list item, whose
// wrapped lines hang under its text;  an empty line stays an empty line;  any
// other line joins the paragraph (or list item) above it.
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "art/art.h"

namespace art {

namespace {

// The canvas is 640 wide and lines start at column 1; a little air on the right.
constexpr int kMaxWidth = 624;
constexpr int kMaxChars = 79;

struct Block {
    enum Kind { kParagraph, kItem, kCentred, kVerbatim, kEmpty } kind;
    std::string text;
};

std::vector<Block> Parse(const std::string& source) {
    std::vector<Block> blocks;
    std::istringstream in(source);
    std::string line;
    bool open = false;  // the last block takes continuation lines
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\t') != std::string::npos)
            throw std::runtime_error("invitation source line " + std::to_string(number) + ": a tab");
        if (!line.empty() && line[0] == ';') continue;
        const auto rest = [&](size_t from) { return line.size() > from ? line.substr(from) : std::string(); };
        if (line.empty()) {
            blocks.push_back({Block::kEmpty, ""});
            open = false;
        } else if (line[0] == '>') {
            blocks.push_back({Block::kCentred, rest(2)});
            open = false;
        } else if (line[0] == '|') {
            blocks.push_back({Block::kVerbatim, rest(2)});
            open = false;
        } else if (line.rfind("- ", 0) == 0) {
            blocks.push_back({Block::kItem, rest(2)});
            open = true;
        } else {
            size_t first = line.find_first_not_of(' ');
            if (open) blocks.back().text += ' ' + line.substr(first);
            else blocks.push_back({Block::kParagraph, line.substr(first)});
            open = true;
        }
    }
    return blocks;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

void Check(const FontTable& font, const std::string& line) {
    for (unsigned char c : line)
        if (!font[c].present)
            throw std::runtime_error(std::string("invitation: the font has no '") + char(c) + "' in: " + line);
    if (line.size() > size_t(kMaxChars) || TextWidth(font, line) > kMaxWidth)
        throw std::runtime_error("invitation: too wide (" + std::to_string(TextWidth(font, line)) + " px, " +
                                 std::to_string(line.size()) + " characters): " + line);
}

// Greedy filling: as many words as fit, the first line after `first`, the
// others after `indent`.
void Wrap(const FontTable& font, const std::string& text, const std::string& first, const std::string& indent,
          std::vector<std::string>& out) {
    std::string line = first;
    bool empty = true;
    for (const std::string& w : Words(text)) {
        const std::string candidate = empty ? line + w : line + ' ' + w;
        if (!empty && (candidate.size() > size_t(kMaxChars) || TextWidth(font, candidate) > kMaxWidth)) {
            out.push_back(line);
            line = indent + w;
        } else {
            line = candidate;
        }
        empty = false;
    }
    if (!empty) out.push_back(line);
}

}  // namespace

std::string LayOutInvitation(const std::string& source, const FontTable& font) {
    if (!font[' '].present) throw std::runtime_error("invitation: the font has no space");
    const int space = TextWidth(font, " ");
    std::vector<std::string> lines;
    for (const Block& b : Parse(source)) {
        switch (b.kind) {
            case Block::kEmpty:
                lines.push_back("");
                break;
            case Block::kVerbatim:
                lines.push_back(b.text);
                break;
            case Block::kCentred: {
                const int pad = (kMaxWidth - TextWidth(font, b.text)) / 2 / space;
                lines.push_back(std::string(size_t(pad > 0 ? pad : 0), ' ') + b.text);
                break;
            }
            case Block::kParagraph:
                Wrap(font, b.text, "", "", lines);
                break;
            case Block::kItem: {
                const int hang = (TextWidth(font, "- ") + space / 2) / space;
                Wrap(font, b.text, "- ", std::string(size_t(hang), ' '), lines);
                break;
            }
        }
    }
    std::string text;
    for (std::string& l : lines) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        Check(font, l);
        text += l + '\n';
    }
    return text;
}

}  // namespace art
