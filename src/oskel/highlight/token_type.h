// Token types of the lexers: integers grouped by thousands (category) and hundreds (sub-category),
// named in the lexer definitions by their names ("NameFunction", "LiteralStringDouble"). The codes
// are the highlighter's: its colour roles are chosen from them (see Classify in highlight.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace oskel::highlight {

enum class TokenType : int32_t {
  // Meta types.
  None = -13,
  Other = -12,
  Error = -11,
  EOFType = 0,

  Keyword = 1000,
  KeywordConstant,
  KeywordDeclaration,
  KeywordNamespace,
  KeywordPseudo,
  KeywordReserved,
  KeywordType,

  Name = 2000,
  NameAttribute,
  NameClass,
  NameConstant,
  NameDecorator,
  NameEntity,
  NameException,
  NameKeyword,
  NameLabel,
  NameNamespace,
  NameOperator,
  NameOther,
  NamePseudo,
  NameProperty,
  NameTag,
  NameBuiltin = 2100,
  NameBuiltinPseudo,
  NameVariable = 2200,
  NameVariableAnonymous,
  NameVariableClass,
  NameVariableGlobal,
  NameVariableInstance,
  NameVariableMagic,
  NameFunction = 2300,
  NameFunctionMagic,

  Literal = 3000,
  LiteralDate,
  LiteralOther,
  LiteralString = 3100,
  LiteralStringAffix,
  LiteralStringAtom,
  LiteralStringBacktick,
  LiteralStringBoolean,
  LiteralStringChar,
  LiteralStringDelimiter,
  LiteralStringDoc,
  LiteralStringDouble,
  LiteralStringEscape,
  LiteralStringHeredoc,
  LiteralStringInterpol,
  LiteralStringName,
  LiteralStringOther,
  LiteralStringRegex,
  LiteralStringSingle,
  LiteralStringSymbol,
  LiteralNumber = 3200,
  LiteralNumberBin,
  LiteralNumberFloat,
  LiteralNumberHex,
  LiteralNumberInteger,
  LiteralNumberIntegerLong,
  LiteralNumberOct,

  Operator = 4000,
  OperatorWord,
  OperatorReserved,

  Punctuation = 5000,

  Comment = 6000,
  CommentHashbang,
  CommentMultiline,
  CommentSingle,
  CommentSpecial,
  CommentPreproc = 6100,
  CommentPreprocFile,

  Generic = 7000,
  GenericDeleted,
  GenericEmph,
  GenericError,
  GenericHeading,
  GenericInserted,
  GenericOutput,
  GenericPrompt,
  GenericStrong,
  GenericSubheading,
  GenericTraceback,
  GenericUnderline,

  Text = 8000,
  TextWhitespace,
  TextSymbol,
  TextPunctuation,
};

// The type a definition names, with the short aliases the definitions also use ("Whitespace",
// "String", "Number", ...); nothing for an unknown name.
std::optional<TokenType> TokenTypeByName(std::string_view name);
// The name of a type ("NameFunction"); empty for a code without one.
std::string_view TokenTypeName(TokenType type);

}  // namespace oskel::highlight
