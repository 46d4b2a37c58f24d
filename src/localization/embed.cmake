# Writes OUT: a C++ source that defines localization::embeddedCatalogs(), the name and content of
# every JSON file in the folder DIR, in name order, as raw string literals.
file(GLOB FILES "${DIR}/*.json")
list(SORT FILES)
set(body "// Generated from the files in catalogs/ when the program is built.\n")
string(APPEND body "#include <string>\n#include <utility>\n#include <vector>\n\nnamespace localization {\n\n")
string(APPEND body "std::vector<std::pair<std::string, std::string>> embeddedCatalogs() {\n  std::vector<std::pair<std::string, std::string>> files;\n")
foreach(f IN LISTS FILES)
  get_filename_component(name "${f}" NAME)
  file(READ "${f}" content)
  string(APPEND body "  files.emplace_back(\"${name}\", R\"pelko_catalog(${content})pelko_catalog\");\n")
endforeach()
string(APPEND body "  return files;\n}\n\n}  // namespace localization\n")
file(WRITE "${OUT}" "${body}")
