#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pontil {

// One element of a parsed XML document: local name (prefix removed), the
// character data that stood directly inside it, and its child elements.
// Attributes and CDATA sections are not kept.
class XmlElement {
  public:
    std::string name;
    std::string text;
    std::vector<std::shared_ptr<XmlElement>> elements;

    // Documents nested deeper than this are refused.
    static constexpr int maxDepth = 64;

    // The root element, or nothing when the text is not well-formed XML.
    // External entities are never fetched.
    static std::shared_ptr<XmlElement> parse(std::string_view document);

    // First direct child with exactly this name, or null.
    const XmlElement* child(std::string_view childName) const;
    std::vector<const XmlElement*> children(std::string_view childName) const;
    // All matching elements below this one, depth first in document order.
    std::vector<const XmlElement*> descendants(std::string_view elementName) const;
    // This element when it matches, else the first matching descendant.
    const XmlElement* firstNamed(std::string_view elementName) const;
    // The child's text trimmed of white space; nothing when absent or blank.
    std::optional<std::string> childText(std::string_view childName) const;

    // Replaces the five characters XML predefines entities for.
    static std::string escape(std::string_view raw);
};

}  // namespace pontil
