#include "language/xml_reader.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "language/builder.h"
#include "language/keywords.h"
#include "language/scanner.h"
#include "language/position.h"

namespace VOSK {

namespace {

const char* const tagNames[TAG_NONE] = {
    "nta",        "imports", "declaration", "template", "instantiation", "system",
    "name",       "parameter", "location",  "init",     "transition",    "urgent",
    "committed",  "source",  "target",      "label",    "nail"};

// Association values of the fourth character of a name; the slot of a name
// is its length plus the value of its fourth character (three-letter names
// use the length alone).  Every other character maps past the table.
unsigned association(unsigned char c)
{
    switch (c) {
    case 'e': return 0;
    case 'a': return 2;
    case 't': return 3;
    case 'l':
    case 'm':
    case 'n': return 4;
    case 'g': return 6;
    case 'o':
    case 'p': return 10;
    case 'r': return 13;
    default: return 27;
    }
}

constexpr unsigned hashSlots = 27;

// Slot to tag; -1 marks a slot that holds no name.
const signed char slotTags[hashSlots] = {
    -1, -1, -1, TAG_NTA, TAG_NAME, TAG_LABEL, TAG_URGENT, TAG_INIT, TAG_NAIL,
    TAG_SYSTEM, TAG_LOCATION, TAG_PARAMETER, TAG_TARGET, TAG_COMMITTED,
    TAG_TRANSITION, TAG_DECLARATION, TAG_INSTANTIATION, TAG_IMPORTS,
    TAG_TEMPLATE, TAG_SOURCE, -1, -1, -1, -1, -1, -1, -1};

const char* const pathNames[TAG_NONE] = {
    "/nta",      "/imports", "/declaration", "/template", "/instantiation", "/system",
    "/name",     "/parameter", "/location",  "/init",     "/transition",    "/urgent",
    "/committed", "/source", "/target",      "/label",    "/nail"};

// Repeated elements are numbered in their paths.
bool isNumbered(tag_t tag)
{
    return tag == TAG_TEMPLATE || tag == TAG_LOCATION || tag == TAG_TRANSITION ||
           tag == TAG_LABEL || tag == TAG_NAIL;
}

// libxml2 would otherwise print its own messages on standard error; the
// walk reports every problem of a document itself.
void silentXmlError(void*, const char*, ...) {}
void silentStructuredError(void*, xmlErrorPtr) {}

void silenceLibxml()
{
    xmlSetGenericErrorFunc(nullptr, silentXmlError);
    xmlSetStructuredErrorFunc(nullptr, silentStructuredError);
}

// A document never reaches the network, and entities are never substituted
// nor external DTDs loaded: the flags that would enable those stay off.
constexpr int bufferOptions = XML_PARSE_NOCDATA | XML_PARSE_NONET;
constexpr int fileOptions = XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS | XML_PARSE_NONET;

bool isBlank(const std::string& text)
{
    for (unsigned char c : text) {
        if (!std::isspace(c))
            return false;
    }
    return true;
}

enum NodeType {
    NODE_ELEMENT = 1,
    NODE_TEXT = 3,
    NODE_ENTITY_REFERENCE = 5,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_WHITESPACE = 13,
    NODE_SIGNIFICANT_WHITESPACE = 14,
    NODE_END_ELEMENT = 15
};

}  // namespace

unsigned Tags::hash(const char* name, size_t length)
{
    if (length == 3)
        return 3;
    return static_cast<unsigned>(length) + association(static_cast<unsigned char>(name[3]));
}

tag_t Tags::lookup(const char* name)
{
    size_t length = std::strlen(name);
    if (length < 3 || length > 13)
        return TAG_NONE;
    unsigned slot = hash(name, length);
    if (slot >= hashSlots || slotTags[slot] < 0)
        return TAG_NONE;
    tag_t tag = static_cast<tag_t>(slotTags[slot]);
    return std::strcmp(tagNames[tag], name) == 0 ? tag : TAG_NONE;
}

XPath::XPath() : levels(1) {}

void XPath::push(tag_t tag)
{
    Level& level = levels.back();
    level.last = tag;
    if (tag >= 0 && tag < TAG_NONE)
        ++level.counts[tag];
    levels.emplace_back();
}

tag_t XPath::pop()
{
    // An end without a matching start cannot come from a well-formed
    // document; answer a tag that matches no element so that the caller
    // reports broken nesting.
    if (levels.size() < 2)
        return TAG_NONE;
    levels.pop_back();
    return levels.back().last;
}

std::string XPath::getXPath(tag_t stop) const
{
    std::string result;
    for (const Level& level : levels) {
        tag_t tag = level.last;
        if (tag == TAG_NONE)
            break;
        if (tag < 0 || tag > TAG_NONE)
            throw std::logic_error("XPath is corrupted");
        result += pathNames[tag];
        if (isNumbered(tag)) {
            result += '[';
            result += std::to_string(level.counts[tag]);
            result += ']';
        }
        if (tag == stop)
            break;
    }
    return result;
}

XMLReader::XMLReader(xmlTextReaderPtr reader, ParserBuilder* builder, bool newSyntax)
    : reader(reader), builder(builder), newSyntax(newSyntax)
{
    try {
        read();
    } catch (...) {
        xmlFreeTextReader(this->reader);
        throw;
    }
}

XMLReader::~XMLReader()
{
    xmlFreeTextReader(reader);
}

tag_t XMLReader::getElement()
{
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    tag_t tag = name ? Tags::lookup(reinterpret_cast<const char*>(name)) : TAG_NONE;
    if (tag == TAG_NONE)
        throw std::runtime_error("Unknown tag in XML file");
    return tag;
}

bool XMLReader::isStartElement()
{
    return xmlTextReaderNodeType(reader) == NODE_ELEMENT;
}

void XMLReader::read()
{
    int type = xmlTextReaderNodeType(reader);
    if (type == NODE_END_ELEMENT || (type == NODE_ELEMENT && xmlTextReaderIsEmptyElement(reader) == 1)) {
        if (path.pop() != getElement())
            throw std::runtime_error("Invalid nesting in XML document");
    }
    if (xmlTextReaderRead(reader) != 1)
        throw std::runtime_error("Unexpected end of XML document");
    if (isStartElement())
        path.push(getElement());
}

bool XMLReader::begin(tag_t tag, bool skipEmpty)
{
    for (;;) {
        if (isStartElement()) {
            if (getElement() != tag)
                return false;
            if (!skipEmpty || xmlTextReaderIsEmptyElement(reader) != 1)
                return true;
        }
        read();
    }
}

bool XMLReader::elementText(std::string& text)
{
    // An element written as one self-closing tag has no text, whatever
    // follows it.
    bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
    read();
    if (empty)
        return false;
    // A comment or processing instruction splits the element's text into
    // several nodes, and the reader reports the blank pieces between them
    // as whitespace nodes; taking only the first node would silently cut
    // the model text (a guard losing its second conjunct, declarations
    // after a leading comment), so every piece up to the next element start
    // or end is joined. A comment stands in the text as blanks of its
    // length with its line breaks kept, so that lines and columns after it
    // stay those of the document. The reader then stands on that start or
    // end, which every later search handles as it would after a single
    // text node. An element with nothing but blanks and comments has no
    // text, as before.
    // Entities are never substituted, so the text of a reference to one
    // is missing from the model: that is reported, not passed over.
    bool found = false, entity = false;
    text.clear();
    for (;;) {
        int type = xmlTextReaderNodeType(reader);
        const xmlChar* value = xmlTextReaderConstValue(reader);
        const char* piece = value ? reinterpret_cast<const char*>(value) : "";
        if (type == NODE_TEXT || type == NODE_WHITESPACE || type == NODE_SIGNIFICANT_WHITESPACE) {
            text += piece;
            found = found || type == NODE_TEXT;
        } else if (type == NODE_COMMENT) {
            text += "    ";  // "<!--"
            for (const char* c = piece; *c != '\0'; ++c)
                text += *c == '\n' ? '\n' : ' ';
            text += "   ";  // "-->"
        } else if (type == NODE_ENTITY_REFERENCE) {
            entity = true;
        } else if (type != NODE_PROCESSING_INSTRUCTION) {
            break;
        }
        read();
    }
    if (entity)
        reportAtCurrentPath("Entity references are not supported", text.size());
    return found;
}

std::string XMLReader::attribute(const char* name, bool& present)
{
    xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    present = value != nullptr;
    if (!value)
        return std::string();
    std::string result(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return result;
}

int XMLReader::parse(const std::string& text, FragmentKind kind, const std::string& where)
{
    return parseFragment(text.c_str(), builder, newSyntax, kind, where) == 0 ? 0 : -1;
}

bool XMLReader::elementText(std::string& text, std::string& where)
{
    // The path is taken before the read step: after it, a self-closing
    // element has already ended and the path names what follows it.
    where = path.getXPath();
    return elementText(text);
}

void XMLReader::reportAtCurrentPath(const std::string& message, size_t length)
{
    beginFragment(builder, path.getXPath());
    advancePosition(builder, static_cast<uint32_t>(length));
    builder->handleError("%s", message.c_str());
}

void XMLReader::readDeclaration()
{
    std::string text, where;
    if (begin(TAG_DECLARATION, true) && elementText(text, where))
        parse(text, S_DECLARATION, where);
}

std::string XMLReader::readName()
{
    std::string raw;
    if (!begin(TAG_NAME, true) || !elementText(raw))
        return std::string();
    beginFragment(builder, path.getXPath());
    advancePosition(builder, static_cast<uint32_t>(raw.size()));

    size_t i = 0;
    while (i < raw.size() && std::isspace(static_cast<unsigned char>(raw[i])))
        ++i;
    if (i == raw.size()) {
        builder->handleError("%s", "Identifier expected");
        return std::string();
    }
    unsigned char first = static_cast<unsigned char>(raw[i]);
    if (!std::isalpha(first) && first != '_') {
        builder->handleError("%s", "Invalid identifier");
        return std::string();
    }
    size_t start = i;
    while (i < raw.size()) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (!std::isalnum(c) && c != '_' && c != '$' && c != '#')
            break;
        ++i;
    }
    std::string identifier = raw.substr(start, i - start);
    for (; i < raw.size(); ++i) {
        if (!std::isspace(static_cast<unsigned char>(raw[i]))) {
            builder->handleError("%s", "Invalid identifier");
            return std::string();
        }
    }
    // Keywords of the old syntax and of the property language are refused
    // whatever the syntax of the document, so a model reads in either.
    if (isKeyword(identifier.c_str(), 5)) {
        builder->handleError("%s", "$Keywords_are_not_allowed_here");
        return std::string();
    }
    return identifier;
}

void XMLReader::readParameter()
{
    std::string text, where;
    if (begin(TAG_PARAMETER, true) && elementText(text, where))
        parse(text, S_PARAMETERS, where);
}

bool XMLReader::readTemplate()
{
    if (!begin(TAG_TEMPLATE, true))
        return false;
    std::string p = path.getXPath(TAG_TEMPLATE);
    read();
    // Location identifiers are resolved within the template that declares
    // them: an edge of one template never reaches a location of another.
    names.clear();
    bool open = false;
    try {
        std::string name = readName();
        readParameter();
        beginFragment(builder, p);
        advancePosition(builder, 1);
        builder->procBegin(name.c_str());
        open = true;
        readDeclaration();
        while (readLocation()) {
        }
        beginFragment(builder, p);
        advancePosition(builder, 1);
        readInit();
        while (readTransition()) {
        }
        beginFragment(builder, p);
        advancePosition(builder, 1);
        open = false;
        builder->procEnd();
    } catch (const TypeException& e) {
        builder->handleError("%s", e.what());
        // The rest of the template is not read, but the builder is told
        // that it ended, so that it never takes the next template for one
        // nested inside this one.
        if (open) {
            try {
                builder->procEnd();
            } catch (const TypeException& inner) {
                builder->handleError("%s", inner.what());
            }
        }
    }
    return true;
}

bool XMLReader::nextLabel(std::string& kind, std::string& text)
{
    while (begin(TAG_LABEL, true)) {
        bool hasKind = false;
        kind = attribute("kind", hasKind);
        if (!elementText(text))
            continue;
        if (hasKind)
            return true;
        reportAtCurrentPath("Label without kind", text.size());
    }
    return false;
}

bool XMLReader::readLocation()
{
    if (!begin(TAG_LOCATION, false))
        return false;
    try {
        std::string p = path.getXPath(TAG_LOCATION);
        bool hasId = false;
        std::string id = attribute("id", hasId);
        read();
        std::string name = readName();

        // Each invariant label leaves one expression for the location; when
        // several are given they are joined into their conjunction, so the
        // location takes exactly one.
        int invariants = 0;
        std::string kind, text;
        while (nextLabel(kind, text)) {
            if (kind == "invariant" && parse(text, S_INVARIANT, path.getXPath()) == 0 && ++invariants > 1)
                builder->exprBinary(Constants::AND);
        }

        bool urgent = begin(TAG_URGENT, false);
        if (urgent)
            read();
        bool committed = begin(TAG_COMMITTED, false);
        if (committed)
            read();

        beginFragment(builder, p);
        advancePosition(builder, 1);
        // Nothing can refer to a location without identifier; it is still
        // declared, so that its invariant is taken off the builder's stack,
        // and the document is reported as faulty.
        if (!hasId)
            builder->handleError("%s", "Location without id");
        if (name.empty())
            name = "_" + id;
        if (hasId)
            names[id] = name;
        builder->procState(name.c_str(), invariants > 0);
        if (committed)
            builder->procStateCommit(name.c_str());
        if (urgent)
            builder->procStateUrgent(name.c_str());
    } catch (const TypeException& e) {
        builder->handleError("%s", e.what());
    }
    return true;
}

void XMLReader::readInit()
{
    if (!begin(TAG_INIT, false)) {
        builder->handleError("%s", "$Missing_initial_location");
        return;
    }
    bool hasRef = false;
    std::string ref = attribute("ref", hasRef);
    if (!hasRef)
        builder->handleError("%s", "$Missing_initial_location");
    else
        builder->procStateInit(getLocationName(ref, true).c_str());
    read();
}

std::string XMLReader::getLocationName(const std::string& ref, bool present)
{
    if (!present)
        throw std::runtime_error("Missing reference");
    auto it = names.find(ref);
    if (it == names.end())
        throw std::runtime_error("Missing reference");
    return it->second;
}

bool XMLReader::readTransition()
{
    if (!begin(TAG_TRANSITION, true))
        return false;
    try {
        bool hasControllable = false;
        std::string controllable = attribute("controllable", hasControllable);
        bool control = !hasControllable || controllable == "true";
        read();

        if (!begin(TAG_SOURCE, false))
            throw std::runtime_error("Missing source element");
        bool present = false;
        std::string ref = attribute("ref", present);
        std::string from = getLocationName(ref, present);
        read();

        if (!begin(TAG_TARGET, false))
            throw std::runtime_error("Missing target element");
        ref = attribute("ref", present);
        std::string to = getLocationName(ref, present);
        read();

        builder->procEdgeBegin(from.c_str(), to.c_str(), control);
        // An edge holds one guard, one synchronisation and one update; the
        // builder would let a second label of such a kind replace the
        // first without a word, so a repeated one is reported instead.
        bool hasGuard = false, hasSync = false, hasUpdate = false;
        // A blank label gives the edge nothing and does not count.
        auto once = [this](bool& seen, const char* message, const std::string& text) {
            if (isBlank(text))
                return true;
            if (seen) {
                reportAtCurrentPath(message, text.size());
                return false;
            }
            seen = true;
            return true;
        };
        std::string kind, text;
        while (nextLabel(kind, text)) {
            if (kind == "select")
                parse(text, S_SELECT, path.getXPath());
            else if (kind == "guard") {
                if (once(hasGuard, "Second guard on an edge", text))
                    parse(text, S_GUARD, path.getXPath());
            } else if (kind == "synchronisation") {
                if (once(hasSync, "Second synchronisation on an edge", text))
                    parse(text, S_SYNC, path.getXPath());
            } else if (kind == "assignment") {
                if (once(hasUpdate, "Second update on an edge", text))
                    parse(text, S_ASSIGN, path.getXPath());
            } else if (kind == "invariant") {
                // An edge has no invariant; parsing one would leave an
                // expression that no part of the edge takes.
                reportAtCurrentPath("Invariant on an edge", text.size());
            }
        }
        while (begin(TAG_NAIL, true))
            read();
        builder->procEdgeEnd(from.c_str(), to.c_str());
    } catch (const TypeException& e) {
        builder->handleError("%s", e.what());
    }
    return true;
}

void XMLReader::readInstantiation()
{
    if (!begin(TAG_INSTANTIATION, false))
        return;
    std::string text, where;
    elementText(text, where);
    parse(text, S_INST, where);
}

void XMLReader::readSystem()
{
    if (begin(TAG_SYSTEM, false)) {
        std::string text, where;
        elementText(text, where);
        parse(text, S_SYSTEM, where);
        return;
    }
    beginFragment(builder, path.getXPath(TAG_NTA));
    advancePosition(builder, 1);
    builder->handleError("%s", "$Missing_system_tag");
}

void XMLReader::parseDocument()
{
    if (!begin(TAG_NTA, true))
        throw std::runtime_error("Missing nta element");
    read();
    readDeclaration();
    while (readTemplate()) {
    }
    readInstantiation();
    readSystem();
    builder->done();
}

int parseXMLBuffer(const char* text, ParserBuilder* builder, bool newSyntax)
{
    silenceLibxml();
    xmlTextReaderPtr handle =
        xmlReaderForMemory(text, static_cast<int>(std::strlen(text)), "", "", bufferOptions);
    if (!handle)
        return -1;
    XMLReader reader(handle, builder, newSyntax);
    reader.parseDocument();
    return 0;
}

int parseXMLFile(const char* fileName, ParserBuilder* builder, bool newSyntax)
{
    silenceLibxml();
    xmlTextReaderPtr handle = xmlReaderForFile(fileName, "", fileOptions);
    if (!handle)
        return -1;
    XMLReader reader(handle, builder, newSyntax);
    reader.parseDocument();
    return 0;
}

}  // namespace VOSK
