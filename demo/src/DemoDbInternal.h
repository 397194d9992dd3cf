#pragma once
// Pieces of the demo library shared with its generator tool and tests.

#include "Session.h"
#include "demodb/DemoDb.h"

#include <string_view>

namespace demodb::detail {

// Runs a script on an attached session (see demodb::runScript). The session
// has no open transaction afterwards.
void runScript(Session &session, std::string_view scriptText, std::string_view scriptName);

// Runs the built-in scripts that `seed` asks for.
void seed(Session &session, Seed seed);

// Creates a database with the given parameters and seeds it; on failure the
// new file is removed. The returned session is attached with `charset`.
Session createSeeded(const std::string &path, Seed seedLevel, const CreateParams &params,
                     const char *charset = "UTF8");

// The embedded script files (generated at build time).
struct EmbeddedScript {
    const char *fileName;
    const char *text;
    std::size_t size;
};
extern const EmbeddedScript kEmbeddedScripts[4]; // in demodb::Script order

} // namespace demodb::detail
