# Writes the page bridge script as a C++ string constant.
file(READ ${INPUT} ZEMO_BRIDGE_SOURCE)
file(WRITE ${OUTPUT} "// Generated from src/bridge/host_bridge.js. Do not edit.\n#include <string_view>\n\nnamespace zemo {\nstd::string_view bridgeScriptTemplate() {\n  return R\"zemo_bridge(${ZEMO_BRIDGE_SOURCE})zemo_bridge\";\n}\n}  // namespace zemo\n")
