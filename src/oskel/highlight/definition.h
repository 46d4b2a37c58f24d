// A lexer definition as its XML file states it: the <config> (name, aliases, file-name patterns,
// switches) and the <rules>, a set of named states, each a list of rules. A rule has a pattern, an
// emitter that turns the match into tokens and a mutator that changes the state stack:
//
//   <lexer><config><name>Go</name><alias>go</alias><filename>*.go</filename></config>
//     <rules><state name="root">
//       <rule pattern="//[^\n]*"><token type="CommentSingle"/></rule>
//       <rule pattern="&quot;"><token type="LiteralString"/><push state="string"/></rule>
//       <rule pattern="(\w+)(\()"><bygroups><token type="NameFunction"/><token type="Punctuation"/></bygroups></rule>
//     </state>...</rules></lexer>
//
// Emitters: <token type>, <bygroups> (one emitter per group), <using lexer> (another lexer over
// the match), <usingself state> (this lexer from a state over the match), <usingbygroup> (the
// lexer a group names over another group). Mutators: <push state…> (several "state" attributes
// push in order, "#pop" pops; none pushes the current state again), <pop depth>, <include state>
// (the state's rules in place of this rule), <combined state…> (a new state made of the states'
// rules, pushed), <multiple> (several mutators in order).
//
// Parsed by the build-time generator, which stops the build on a definition that does not parse,
// and by the registry at run time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oskel/highlight/token_type.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace oskel::highlight {

struct Config {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<std::string> filenames;
  std::vector<std::string> aliasFilenames;
  std::vector<std::string> mimeTypes;
  bool caseInsensitive = false;
  bool dotAll = false;
  bool notMultiline = false;
  bool ensureNL = false;
  float priority = 0;  // 0 counts as 1
};

struct Emitter {
  enum Kind { kToken, kByGroups, kUsing, kUsingSelf, kUsingByGroup };
  Kind kind = kToken;
  TokenType type = TokenType::Text;          // kToken
  std::vector<Emitter> emitters;  // kByGroups and kUsingByGroup: one per group
  std::string lexer;              // kUsing
  std::string state;              // kUsingSelf
  int nameGroup = 0;              // kUsingByGroup: the group naming the lexer
  int codeGroup = 0;              // kUsingByGroup: the group it lexes
};

struct Mutator {
  enum Kind { kNone, kPush, kPop, kInclude, kCombined, kMultiple };
  Kind kind = kNone;
  std::vector<std::string> states;  // kPush, kCombined; kInclude has one
  int depth = 0;                    // kPop
  std::vector<Mutator> list;        // kMultiple
};

struct Rule {
  std::string pattern;
  bool hasEmitter = false;
  Emitter emitter;
  Mutator mutator;
};

struct State {
  std::string name;
  std::vector<Rule> rules;
};

struct Definition {
  Config config;
  std::vector<State> states;
  const State* Find(std::string_view name) const;
};

// Only the <config> of a definition; fails when there is none or it has no name.
bool ParseConfig(const pugi::xml_node& lexer, Config& out, std::string& error);
// The whole definition. Fails on an unknown element or token type, a state named twice, a state
// that a rule refers to but the definition lacks, or a missing "root" state.
bool ParseDefinition(const pugi::xml_document& doc, Definition& out, std::string& error);

}  // namespace oskel::highlight
