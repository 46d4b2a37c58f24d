/*
 * Turns the XML tree of a lexer definition into plain structs and checks it on the way.
 * ParseDefinition reads the config, then walks states and their rules, sending each rule's child
 * elements to the emitter or the mutator parser, both of which recurse into nested elements.
 * References between states are checked in a second pass, once all names are known. A failure
 * returns false with a message in error, to which ParseDefinition adds the state and rule for
 * faults inside a rule; the output may then be partly filled.
 */
#include "oskel/highlight/definition.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>
#include <set>

namespace oskel::highlight {
namespace {

// Declared ahead because parseEmitter and parseEmitterList call each other for nested emitters.
bool parseEmitter(const pugi::xml_node& n, Emitter& out, std::string& error);

bool parseEmitterList(const pugi::xml_node& n, std::vector<Emitter>& out, std::string& error) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    // Text and comments between the elements are skipped, so they do not shift an emitter's
    // position, which ties it to its group.
    if (c.type() != pugi::node_element) continue;
    Emitter e;
    if (!parseEmitter(c, e, error)) return false;
    out.push_back(std::move(e));
  }
  return true;
}

// The integer text of a child element (<code_group>4</code_group>).
int childInt(const pugi::xml_node& n, const char* name) {
  // A missing child reads as empty text, and atoi turns that or a non-number into 0, which the
  // caller refuses as a group number.
  return std::atoi(n.child(name).text().get());
}

bool parseEmitter(const pugi::xml_node& n, Emitter& out, std::string& error) {
  std::string_view name = n.name();
  if (name == "token") {
    auto t = TokenTypeByName(n.attribute("type").value());
    if (!t) {
      error = std::string("unknown token type \"") + n.attribute("type").value() + "\"";
      return false;
    }
    out.kind = Emitter::kToken;
    out.type = *t;
    return true;
  }
  if (name == "bygroups") {
    out.kind = Emitter::kByGroups;
    return parseEmitterList(n, out.emitters, error);
  }
  if (name == "using") {
    out.kind = Emitter::kUsing;
    out.lexer = n.attribute("lexer").value();
    // pugixml gives an empty string for a missing attribute, so an absent lexer and an empty one
    // both fail here.
    if (out.lexer.empty()) {
      error = "<using> without a lexer";
      return false;
    }
    return true;
  }
  if (name == "usingself") {
    out.kind = Emitter::kUsingSelf;
    out.state = n.attribute("state").value();
    // The default needs no check of its own, since ParseDefinition refuses a definition without a
    // "root" state.
    if (out.state.empty()) out.state = "root";
    return true;
  }
  if (name == "usingbygroup") {
    out.kind = Emitter::kUsingByGroup;
    out.nameGroup = childInt(n, "sublexer_name_group");
    out.codeGroup = childInt(n, "code_group");
    if (out.nameGroup < 1 || out.codeGroup < 1) {
      error = "<usingbygroup> needs sublexer_name_group and code_group";
      return false;
    }
    // Here the list sits in an <emitters> child rather than directly in the element. If that child
    // is missing, the null node has no children and the list stays empty without an error.
    return parseEmitterList(n.child("emitters"), out.emitters, error);
  }
  error = "unknown emitter <" + std::string(name) + ">";
  return false;
}

// Decides which parser gets a rule's child: names not listed here go to parseEmitter, which
// reports those it does not know. A name added here needs its own branch in parseMutator, or it
// would be read as a list of mutators.
bool isMutator(std::string_view name) {
  return name == "push" || name == "pop" || name == "include" || name == "combined" || name == "multiple" ||
         name == "mutators";
}

// Every "state" attribute in order: a repeated attribute names several states.
std::vector<std::string> statesOf(const pugi::xml_node& n) {
  std::vector<std::string> out;
  // Walked by hand because n.attribute("state") would find just the first of several.
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    if (std::strcmp(a.name(), "state") == 0) out.emplace_back(a.value());
  }
  return out;
}

// The caller must have checked the name with isMutator, because any name without a branch here is
// treated as a list. Success always leaves a kind other than kNone, which parseRule relies on to
// notice a second mutator.
bool parseMutator(const pugi::xml_node& n, Mutator& out, std::string& error) {
  std::string_view name = n.name();
  if (name == "push") {
    out.kind = Mutator::kPush;
    out.states = statesOf(n);
    return true;
  }
  if (name == "pop") {
    out.kind = Mutator::kPop;
    // A missing or non-numeric depth reads as 0 and is refused below.
    out.depth = n.attribute("depth").as_int(0);
    if (out.depth < 1) {
      error = "<pop> needs a depth of 1 or more";
      return false;
    }
    return true;
  }
  if (name == "include" || name == "combined") {
    out.kind = name == "include" ? Mutator::kInclude : Mutator::kCombined;
    out.states = statesOf(n);
    // An include takes exactly one state, since it stands for that state's rules; combined takes
    // one or more.
    if (out.states.empty() || (out.kind == Mutator::kInclude && out.states.size() != 1)) {
      error = "<" + std::string(name) + "> without its state";
      return false;
    }
    return true;
  }
  // Reached by both "multiple" and "mutators", which are read alike.
  out.kind = Mutator::kMultiple;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    Mutator m;
    if (!isMutator(c.name())) {
      error = "unknown mutator <" + std::string(c.name()) + ">";
      return false;
    }
    if (!parseMutator(c, m, error)) return false;
    out.list.push_back(std::move(m));
  }
  return true;
}

bool parseRule(const pugi::xml_node& n, Rule& out, std::string& error) {
  out.pattern = n.attribute("pattern").value();
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (isMutator(c.name())) {
      // The kind doubles as the "already seen" mark. The emitter needs hasEmitter for this, as its
      // default kind is kToken, a real one.
      if (out.mutator.kind != Mutator::kNone) {
        error = "duplicate mutator";
        return false;
      }
      if (!parseMutator(c, out.mutator, error)) return false;
      continue;
    }
    if (out.hasEmitter) {
      error = "duplicate emitter";
      return false;
    }
    if (!parseEmitter(c, out.emitter, error)) return false;
    out.hasEmitter = true;
  }
  return true;
}

// The states that included or combined rules come from: those must exist when the lexer is
// built. A push or a nested lexer of a missing state is an error of the lexing that reaches it.
void collectStates(const Mutator& m, std::vector<const std::string*>& out) {
  if (m.kind == Mutator::kInclude || m.kind == Mutator::kCombined) {
    // Pointers into the mutator itself, valid as long as the definition is not changed.
    for (const std::string& s : m.states) out.push_back(&s);
  }
  // Goes into the lists of kMultiple: one holding an include of "a" and a push of "b" yields just
  // "a".
  for (const Mutator& c : m.list) collectStates(c, out);
}

// A missing element is false and an empty one true, so <dot_all/> switches it on. Matching is
// exact: "True" or "yes" count as false.
bool boolChild(const pugi::xml_node& n, const char* name) {
  pugi::xml_node c = n.child(name);
  if (!c) return false;
  std::string_view v = c.text().get();
  return v.empty() || v == "true" || v == "1";
}

}  // namespace

// The pointer points into states and goes stale when that vector changes. Null when no state has
// the name.
const State* Definition::Find(std::string_view name) const {
  for (const State& s : states) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// The lists are appended to, so pass a fresh Config; one already filled would keep its old aliases
// and patterns.
bool ParseConfig(const pugi::xml_node& lexer, Config& out, std::string& error) {
  pugi::xml_node c = lexer.child("config");
  if (!c) {
    error = "could not find <config> element";
    return false;
  }
  out.name = c.child("name").text().get();
  if (out.name.empty()) {
    error = "<config> without a name";
    return false;
  }
  for (pugi::xml_node a : c.children("alias")) out.aliases.emplace_back(a.text().get());
  for (pugi::xml_node a : c.children("filename")) out.filenames.emplace_back(a.text().get());
  for (pugi::xml_node a : c.children("alias_filename")) out.aliasFilenames.emplace_back(a.text().get());
  for (pugi::xml_node a : c.children("mime_type")) out.mimeTypes.emplace_back(a.text().get());
  out.caseInsensitive = boolChild(c, "case_insensitive");
  out.dotAll = boolChild(c, "dot_all");
  out.notMultiline = boolChild(c, "not_multiline");
  out.ensureNL = boolChild(c, "ensure_nl");
  out.priority = c.child("priority").text().as_float(0);
  return true;
}

bool ParseDefinition(const pugi::xml_document& doc, Definition& out, std::string& error) {
  pugi::xml_node lexer = doc.child("lexer");
  if (!lexer) {
    error = "no <lexer> element";
    return false;
  }
  if (!ParseConfig(lexer, out.config, error)) return false;
  // Holds every state name by the end of the loop, for the duplicate check and the lookups after
  // it.
  std::set<std::string, std::less<>> names;
  for (pugi::xml_node s : lexer.child("rules").children("state")) {
    State state;
    state.name = s.attribute("name").value();
    if (!names.insert(state.name).second) {
      error = "state \"" + state.name + "\" defined twice";
      return false;
    }
    int index = 0;
    for (pugi::xml_node r = s.first_child(); r; r = r.next_sibling()) {
      if (r.type() != pugi::node_element) continue;
      if (std::strcmp(r.name(), "rule") != 0) {
        error = "state \"" + state.name + "\": unknown element <" + r.name() + ">";
        return false;
      }
      Rule rule;
      if (!parseRule(r, rule, error)) {
        // Rules count from 0, so a bad third rule reads: state "root" rule 2: <pop> needs a depth
        // of 1 or more.
        error = "state \"" + state.name + "\" rule " + std::to_string(index) + ": " + error;
        return false;
      }
      state.rules.push_back(std::move(rule));
      ++index;
    }
    out.states.push_back(std::move(state));
  }
  // Also catches a definition without <rules>, where the loop above finds no states.
  if (!names.contains("root")) {
    error = "no \"root\" state";
    return false;
  }
  // A separate pass, because a rule may include a state defined further down. Here i equals the
  // index used in the messages above, since each rule element was stored in order.
  for (const State& s : out.states) {
    for (size_t i = 0; i < s.rules.size(); ++i) {
      std::vector<const std::string*> refs;
      collectStates(s.rules[i].mutator, refs);
      for (const std::string* r : refs) {
        if (names.contains(*r)) continue;
        error = "state \"" + s.name + "\" rule " + std::to_string(i) + ": unknown state \"" + *r + "\"";
        return false;
      }
    }
  }
  return true;
}

}  // namespace oskel::highlight
