# Writes OUT: a C++ source that defines pelko::embeddedDemoAgentScript(name), the text of each
# demo agent script listed in FILES (separated by "|"), by file name, as raw string literals.
string(REPLACE "|" ";" files "${FILES}")
set(body "// Generated from the demo agent scripts when the program is built.\n")
string(APPEND body "#include <string_view>\n\nnamespace pelko {\n\n")
string(APPEND body "std::string_view embeddedDemoAgentScript(std::string_view name) {\n")
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME)
  file(READ "${f}" content)
  string(APPEND body "  if (name == \"${name}\") return R\"pelko_script(${content})pelko_script\";\n")
endforeach()
string(APPEND body "  return {};\n}\n\n}  // namespace pelko\n")
file(WRITE "${OUT}" "${body}")
