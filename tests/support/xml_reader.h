// A small XML reader for the tests: checks that a document is well-formed
// (one root element, tags nested and closed, attributes quoted, only the
// predefined and numeric entity references, no stray "<" or "&", UTF-8
// throughout, of the code points XML 1.0 allows) and gives its elements in
// document order.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace swaygen::testing {

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;  // values with references resolved
    int parent = -1;                                // index of the enclosing element
    std::string text;                               // its character data, CDATA included
};

// Throws std::runtime_error naming the offset where the document is not
// well-formed.
std::vector<XmlElement> parse_xml(std::string_view document);

}  // namespace swaygen::testing
