// Driving the debug protocol's dispatcher directly: a reply for a line, read
// back as JSON (every reply must be one valid JSON object).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "debug/tcp_debug_server.h"
#include "host/json.h"

namespace debug_test {

// Sends one line straight to the dispatcher, with no socket, and checks the form of the reply
// before a test looks at its content. The helpers build on each other: text is checked here,
// parsed again for JSON access, and then reduced to its error string.
inline std::string reply_text(const corvane::debug::TcpDebugServer::Context& ctx,
                              const std::string& line, bool* quit = nullptr) {
    // Not valid JSON, so a dispatch that leaves the reply untouched fails the parse below.
    std::string reply = "stale";
    bool q = false;
    corvane::debug::dispatch(ctx, line, reply, q);
    if (quit) *quit = q;
    corvane::json::Value v;
    std::string error;
    EXPECT_TRUE(corvane::json::parse(reply, v, &error) && v.kind == corvane::json::Value::kObject)
        << line << " -> " << reply.substr(0, 300) << ": " << error;
    EXPECT_EQ(reply.find('\n'), std::string::npos);
    return reply;
}

inline corvane::json::Value reply_json(const corvane::debug::TcpDebugServer::Context& ctx,
                                       const std::string& line) {
    corvane::json::Value v;
    corvane::json::parse(reply_text(ctx, line), v);
    return v;
}

inline std::string error_of(const corvane::debug::TcpDebugServer::Context& ctx,
                            const std::string& line) {
    const corvane::json::Value v = reply_json(ctx, line);
    // Only a true "ok" fails here; a reply without the field passes.
    EXPECT_FALSE(v.get("ok") && v.get("ok")->boolean) << line;
    return v.str("error", "<no error>");
}

}  // namespace debug_test
