#include "PontilKit/tv/XmlElement.h"

#include <expat.h>

#include <climits>

#include "PontilKit/base/TextTools.h"

namespace pontil {

namespace {

// Collects the tree while expat walks the document.
struct TreeBuilder {
    XML_Parser parser = nullptr;
    std::shared_ptr<XmlElement> root;
    std::vector<XmlElement*> stack;
    bool inCdata = false;
    bool tooDeep = false;
};

std::string localName(std::string_view qualified) {
    auto parts = text::splitDroppingEmpty(qualified, ':');
    return std::string(parts.empty() ? qualified : parts.back());
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
    auto* b = static_cast<TreeBuilder*>(data);
    if (static_cast<int>(b->stack.size()) >= XmlElement::maxDepth) {
        b->tooDeep = true;
        XML_StopParser(b->parser, XML_FALSE);
        return;
    }
    auto element = std::make_shared<XmlElement>();
    element->name = localName(name);
    XmlElement* raw = element.get();
    if (!b->stack.empty()) {
        b->stack.back()->elements.push_back(std::move(element));
    } else if (!b->root) {
        b->root = std::move(element);
    }
    b->stack.push_back(raw);
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    auto* b = static_cast<TreeBuilder*>(data);
    if (!b->stack.empty()) b->stack.pop_back();
}

void XMLCALL onCharacters(void* data, const XML_Char* s, int length) {
    auto* b = static_cast<TreeBuilder*>(data);
    if (b->inCdata || b->stack.empty()) return;
    b->stack.back()->text.append(s, static_cast<size_t>(length));
}

void XMLCALL onCdataStart(void* data) {
    static_cast<TreeBuilder*>(data)->inCdata = true;
}
void XMLCALL onCdataEnd(void* data) {
    static_cast<TreeBuilder*>(data)->inCdata = false;
}

void collect(const XmlElement& element, std::string_view name,
             std::vector<const XmlElement*>& out) {
    for (const auto& child : element.elements) {
        if (child->name == name) out.push_back(child.get());
        collect(*child, name, out);
    }
}

}  // namespace

std::shared_ptr<XmlElement> XmlElement::parse(std::string_view document) {
    auto trimmed = text::trimWhitespace(document);
    if (trimmed.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    // Plain (non-namespace) mode: prefixes are stripped here, so a document
    // with an undeclared prefix still reads.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return nullptr;
    TreeBuilder builder;
    builder.parser = parser;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onCharacters);
    XML_SetCdataSectionHandler(parser, onCdataStart, onCdataEnd);
    // No external entity handler is installed and parameter entities stay
    // off, so nothing outside the text is ever read.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    auto status = XML_Parse(parser, trimmed.data(), static_cast<int>(trimmed.size()), XML_TRUE);
    XML_ParserFree(parser);
    if (status != XML_STATUS_OK || builder.tooDeep) return nullptr;
    return builder.root;
}

const XmlElement* XmlElement::child(std::string_view childName) const {
    for (const auto& e : elements) {
        if (e->name == childName) return e.get();
    }
    return nullptr;
}

std::vector<const XmlElement*> XmlElement::children(std::string_view childName) const {
    std::vector<const XmlElement*> out;
    for (const auto& e : elements) {
        if (e->name == childName) out.push_back(e.get());
    }
    return out;
}

std::vector<const XmlElement*> XmlElement::descendants(std::string_view elementName) const {
    std::vector<const XmlElement*> out;
    collect(*this, elementName, out);
    return out;
}

const XmlElement* XmlElement::firstNamed(std::string_view elementName) const {
    if (name == elementName) return this;
    for (const auto& e : elements) {
        if (const XmlElement* found = e->firstNamed(elementName)) return found;
    }
    return nullptr;
}

std::optional<std::string> XmlElement::childText(std::string_view childName) const {
    const XmlElement* c = child(childName);
    if (c == nullptr) return std::nullopt;
    auto trimmed = text::trimWhitespace(c->text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string XmlElement::escape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace pontil
