// treebrace-json --schema=SCHEMA FILE...: validation of documents against a JSON Schema.
#pragma once

// Whether the command line asks for validation (an option --schema=... before any "--").
[[nodiscard]] bool WantsSchemaValidation(int argc, char** argv);
// Validates every FILE; prints one line per error, "FILE: /pointer: message (keyword location)".
// Exit status: 0 all valid, 1 any document invalid (or not readable JSON), 2 the schema cannot be read
// or compiled, a usage error or a file that cannot be read.
[[nodiscard]] int RunSchemaValidation(int argc, char** argv);
