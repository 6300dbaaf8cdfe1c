// A scratch folder per test for the sibling consoles' binding stores, with
// the write outcome of earlier tests forgotten. The stores are process-wide,
// so every test names its own files and loads its store first.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "launcher/consoles/binding_file.h"
#include "launcher/scratch_dir.h"

namespace consoles_test {

class ConsoleFiles : public launcher_test::ScratchDir {
  protected:
    ConsoleFiles() { quarlui_binds_take_write_status(nullptr, 0); }

    // The write outcome since the last call (0 none, 1 saved, -1 failed).
    static int write_status(std::string* message = nullptr) {
        char text[512] = "";
        const int status = quarlui_binds_take_write_status(text, sizeof text);
        if (message) *message = text;
        return status;
    }

    // How often `needle` occurs in `text`.
    static int count_of(const std::string& text, const std::string& needle) {
        int n = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
};

}  // namespace consoles_test
