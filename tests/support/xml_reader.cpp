/*
 * Parses a document by recursive descent, with one cursor that moves forward through a view of the
 * text. The bytes are checked as UTF-8 in a separate pass first, so the parsing steps can work
 * byte by byte. After the prolog, element and content call each other for each level of nesting
 * and append to one shared list, where a child refers to its parent by index. The first violation
 * throws, so a caller gets the complete list or nothing.
 */
#include "xml_reader.h"

#include <cstdint>
#include <stdexcept>

namespace swaygen::testing {

namespace {

// Good for one parse: neither the cursor nor the list is reset. The text is viewed, not copied, so
// it must outlive the reader.
class Reader {
public:
    explicit Reader(std::string_view document) : text_(document) {}

    std::vector<XmlElement> document() {
        check_utf8();
        skip_prolog();
        // The parent -1 marks the root. An empty document fails here, since element expects a "<".
        element(-1);
        skip_misc();
        if (at_ < text_.size()) {
            fail("content after the root element");
        }
        return elements_;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        // The offset is where the cursor stands, which can be past the cause: an unknown "&foo;"
        // starting at byte 10 is reported at byte 15, after its semicolon.
        throw std::runtime_error("not well-formed at byte " + std::to_string(at_) + ": " + what);
    }

    // At the end of the text the substring is empty, so the test is false and callers need no
    // length check of their own.
    bool starts(std::string_view prefix) const { return text_.substr(at_, prefix.size()) == prefix; }

    void expect(std::string_view prefix) {
        if (!starts(prefix)) {
            fail("expected \"" + std::string(prefix) + "\"");
        }
        at_ += prefix.size();
    }

    // Up to and past the terminator.
    std::string_view until(std::string_view terminator) {
        const std::size_t end = text_.find(terminator, at_);
        if (end == std::string_view::npos) {
            fail("no \"" + std::string(terminator) + "\"");
        }
        // The part excludes the terminator, while the cursor moves past it.
        const std::string_view part = text_.substr(at_, end - at_);
        at_ = end + terminator.size();
        return part;
    }

    void skip_blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    void skip_misc() {
        for (;;) {
            skip_blanks();
            if (starts("<!--")) {
                until("-->");
            } else if (starts("<?")) {
                until("?>");
            } else {
                return;
            }
        }
    }

    void skip_prolog() {
        if (starts("<?xml")) {
            // The declaration is skipped without reading its encoding; check_utf8 has already
            // required UTF-8.
            until("?>");
        }
        skip_misc();
    }

    void check_utf8() const {
        for (std::size_t i = 0; i < text_.size();) {
            const auto byte = static_cast<unsigned char>(text_[i]);
            // Length 0 marks a byte that cannot start a character: a continuation byte, 0xC0 or
            // 0xC1, which could only begin overlong forms, or 0xF5 and up, which would lie beyond
            // U+10FFFF.
            const std::size_t length = byte < 0x80 ? 1 : byte >= 0xC2 && byte < 0xE0 ? 2 : byte >= 0xE0 && byte < 0xF0 ? 3
                                                                                   : byte >= 0xF0 && byte < 0xF5 ? 4 : 0;
            if (length == 0 || i + length > text_.size()) {
                // Thrown directly because fail would report the parsing cursor, which is still 0
                // during this pass.
                throw std::runtime_error("not UTF-8 at byte " + std::to_string(i));
            }
            // The shift leaves the payload bits of the first byte: 0x1F for length 2, 0x0F for 3,
            // 0x07 for 4. The bytes E3 81 82 give 3, then 0xC1, then 0x3042.
            std::uint32_t code = length == 1 ? byte : byte & (0x7Fu >> length);
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text_[i + k]);
                if ((next & 0xC0) != 0x80) {
                    throw std::runtime_error("not UTF-8 at byte " + std::to_string(i));
                }
                code = code << 6 | (next & 0x3Fu);
            }
            // The smallest code that needs each length, indexed by length. E0 80 80 decodes to 0,
            // below 0x800, and is refused as overlong; F4 90 80 80 gives 0x110000 and fails the
            // upper bound.
            constexpr std::uint32_t SHORTEST[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < SHORTEST[length] || code > 0x10FFFF) {
                throw std::runtime_error("not UTF-8 at byte " + std::to_string(i));
            }
            // XML 1.0's characters: tab, line feed, carriage return, U+0020
            // to U+D7FF, U+E000 to U+FFFD and U+10000 up.
            const bool character = code == '\t' || code == '\n' || code == '\r' || (code >= 0x20 && code <= 0xD7FF) ||
                                   (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
            if (!character) {
                throw std::runtime_error("a code point XML does not allow at byte " + std::to_string(i));
            }
            i += length;
        }
    }

    // Names are limited to ASCII here; a digit, "-" or "." is accepted after the first character.
    static bool name_char(char c, bool first) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        return letter || (!first && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
    }

    std::string name() {
        const std::size_t start = at_;
        while (at_ < text_.size() && name_char(text_[at_], at_ == start)) {
            ++at_;
        }
        if (at_ == start) {
            fail("expected a name");
        }
        return std::string(text_.substr(start, at_ - start));
    }

    // Character data up to the next "<" (or the quote of an attribute), with
    // its references resolved.
    std::string characters(char stop) {
        std::string out;
        // A "<" ends the run even inside an attribute value, where the caller then fails to find
        // its closing quote. The end of the text also ends it quietly, so callers must check for
        // that.
        while (at_ < text_.size() && text_[at_] != stop && text_[at_] != '<') {
            if (text_[at_] != '&') {
                out += text_[at_++];
                continue;
            }
            ++at_;
            // A stray "&" takes in everything up to the next semicolon: "a & b; c" yields the
            // reference " b", which is refused below as unknown.
            const std::string_view reference = until(";");
            if (reference == "amp") {
                out += '&';
            } else if (reference == "lt") {
                out += '<';
            } else if (reference == "gt") {
                out += '>';
            } else if (reference == "quot") {
                out += '"';
            } else if (reference == "apos") {
                out += '\'';
            } else if (reference.size() > 1 && reference[0] == '#') {
                out += "?";  // a character reference; its code is not needed here
            } else {
                fail("an unknown entity &" + std::string(reference) + ";");
            }
        }
        return out;
    }

    void attributes(XmlElement& element) {
        for (;;) {
            skip_blanks();
            // The closing mark is left unread, because element decides from it whether content
            // follows.
            if (starts("/>") || starts(">")) {
                return;
            }
            const std::string key = name();
            skip_blanks();
            expect("=");
            skip_blanks();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
                fail("an attribute value without quotes");
            }
            // The same quote must close the value, so the other kind may appear inside it, as in
            // a="it's".
            const char quote = text_[at_++];
            const std::string value = characters(quote);
            expect(std::string_view(&quote, 1));
            // emplace leaves an existing key alone and reports false, which is how a repeated
            // attribute is noticed.
            if (!element.attributes.emplace(key, value).second) {
                fail("the attribute " + key + " twice");
            }
        }
    }

    // Takes an index, not a reference: nested elements are appended to the list, which may move
    // its storage.
    void content(int index) {
        for (;;) {
            // Pieces around children are joined, so <a>x<b/>y</a> gives a the text "xy".
            elements_[static_cast<std::size_t>(index)].text += characters('<');
            if (at_ >= text_.size()) {
                fail("the document ends inside <" + elements_[static_cast<std::size_t>(index)].name + ">");
            }
            if (starts("</")) {
                return;
            }
            if (starts("<!--")) {
                until("-->");
            } else if (starts("<![CDATA[")) {
                // Skips the 9 characters of the opening mark; what follows is taken literally,
                // with no references resolved.
                at_ += 9;
                elements_[static_cast<std::size_t>(index)].text += std::string(until("]]>"));
            } else if (starts("<?")) {
                until("?>");
            } else {
                element(index);
            }
        }
    }

    void element(int parent) {
        expect("<");
        XmlElement element;
        element.name = name();
        element.parent = parent;
        attributes(element);
        // Added before its content is read, so a parent precedes its children and its index is
        // known to them.
        elements_.push_back(element);
        const int index = static_cast<int>(elements_.size()) - 1;
        if (starts("/>")) {
            at_ += 2;
            return;
        }
        expect(">");
        content(index);
        expect("</");
        // For <a><b></a></b> the innermost call reads "a" where it needs "b", so crossed tags fail
        // here.
        if (name() != elements_[static_cast<std::size_t>(index)].name) {
            fail("an end tag that does not match <" + elements_[static_cast<std::size_t>(index)].name + ">");
        }
        skip_blanks();
        expect(">");
    }

    std::string_view text_;
    // Byte offset of the next unread character; it does not go past the size of the text, which
    // substr relies on.
    std::size_t at_ = 0;
    std::vector<XmlElement> elements_;
};

}  // namespace

// The elements own their strings, so the result stays valid after the document is gone.
std::vector<XmlElement> parse_xml(std::string_view document) {
    return Reader(document).document();
}

}  // namespace swaygen::testing
