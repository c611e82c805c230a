// Reader of XML model documents (root element `nta`).
//
// The document gives the structure of a model: templates, locations, edges
// and the initial location.  Every piece of model text inside it
// (declarations, parameters, labels, the instantiation and the system line)
// is handed to the parser as a fragment together with its XML path, so that
// diagnostics can name the element the text came from.
#ifndef TALVOR_LANGUAGE_XML_READER_H
#define TALVOR_LANGUAGE_XML_READER_H

#include <libxml/xmlreader.h>

#include <cstddef>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "language/parser.h"

namespace VOSK {

class ParserBuilder;

/// The element tags of the model format, numbered as the path texts and the
/// tag table expect.
enum tag_t {
    TAG_NTA = 0,
    TAG_IMPORTS = 1,
    TAG_DECLARATION = 2,
    TAG_TEMPLATE = 3,
    TAG_INSTANTIATION = 4,
    TAG_SYSTEM = 5,
    TAG_NAME = 6,
    TAG_PARAMETER = 7,
    TAG_LOCATION = 8,
    TAG_INIT = 9,
    TAG_TRANSITION = 10,
    TAG_URGENT = 11,
    TAG_COMMITTED = 12,
    TAG_SOURCE = 13,
    TAG_TARGET = 14,
    TAG_LABEL = 15,
    TAG_NAIL = 16,
    TAG_NONE = 17  ///< Not an element: "no stop tag" for getXPath.
};

/// Perfect-hash table of the element names.
struct Tags {
    /// Slot of a name of 3 to 13 characters (the caller checks the length).
    static unsigned hash(const char* name, size_t length);
    /// Tag of an element name, or TAG_NONE when the name is not in the table.
    static tag_t lookup(const char* name);
};

/// The element stack: one level per open element plus one.  Each level holds
/// the tags of the elements that started at that depth since the level was
/// opened, which is what numbers repeated elements in a path.
class XPath {
public:
    XPath();

    /// Records an element start: its tag joins the innermost level, and a new
    /// level opens for its children.
    void push(tag_t tag);

    /// Records an element end and returns the tag of the element that ended.
    tag_t pop();

    /// The path of the current position, from the outermost element inwards,
    /// ending after the component of `stop` (or at the innermost element when
    /// `stop` is TAG_NONE).  Raises std::logic_error on a corrupted stack.
    std::string getXPath(tag_t stop = TAG_NONE) const;

private:
    /// The elements that started at one depth since the level opened: the
    /// last one's tag and how often each tag occurred, which is all a path
    /// component needs. Counting instead of keeping every tag keeps each
    /// path a walk over the depth, not over all siblings seen so far (a
    /// template with many edges would otherwise take quadratic time).
    struct Level {
        tag_t last = TAG_NONE;
        std::array<uint32_t, TAG_NONE> counts{};
    };
    std::vector<Level> levels;
};

/// Walks one XML document front to back and drives a builder.  The walk
/// expects the elements in the model format's fixed order; structural faults
/// are raised as std::runtime_error, model-text faults are diagnostics.
class XMLReader {
public:
    /// Takes ownership of `reader` and steps onto the first node.
    XMLReader(xmlTextReaderPtr reader, ParserBuilder* builder, bool newSyntax);
    virtual ~XMLReader();

    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    /// Reads the whole document into the builder and ends with `done`.
    void parseDocument();

private:
    tag_t getElement();
    void read();
    bool begin(tag_t tag, bool skipEmpty);
    bool elementText(std::string& text);
    bool elementText(std::string& text, std::string& where);
    bool isStartElement();
    std::string attribute(const char* name, bool& present);
    int parse(const std::string& text, FragmentKind kind, const std::string& where);
    void reportAtCurrentPath(const std::string& message, size_t length);

    /// Steps to the next label that has text and a kind; labels without a
    /// kind are reported and passed over.  False when no label follows.
    bool nextLabel(std::string& kind, std::string& text);

    void readDeclaration();
    bool readTemplate();
    std::string readName();
    void readParameter();
    bool readLocation();
    void readInit();
    bool readTransition();
    void readInstantiation();
    void readSystem();
    std::string getLocationName(const std::string& ref, bool present);

    xmlTextReaderPtr reader;
    /// Location identifier to location name, for the template being read.
    std::map<std::string, std::string> names;
    ParserBuilder* builder;
    bool newSyntax;
    XPath path;
};

/// Reads an XML model held in memory.  Returns -1 when libxml2 could set up
/// no reader for it, 0 otherwise; structural errors propagate as
/// std::runtime_error.  Never touches the network or external entities.
int parseXMLBuffer(const char* text, ParserBuilder* builder, bool newSyntax);

/// As parseXMLBuffer, for a file; -1 also when the file cannot be opened.
int parseXMLFile(const char* fileName, ParserBuilder* builder, bool newSyntax);

}  // namespace VOSK

#endif
