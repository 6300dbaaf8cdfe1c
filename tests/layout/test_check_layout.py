"""The layout checks catch what they are for, on small trees made here."""
import os
import tempfile
import unittest

import check_layout


def make_tree(test, files):
    folder = tempfile.TemporaryDirectory(prefix="layout_check_")
    test.addCleanup(folder.cleanup)
    root = folder.name
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return root


class Includes(unittest.TestCase):
    def test_only_includes_from_a_higher_layer_are_offences(self):
        root = make_tree(self, {
            "src/runtime/runtime.h": "",
            "src/gba/bus.h": "",
            "src/gba/ppu/ppu.h": '#include "gba/bus.h"\n',
            "src/gba/io.cpp": '#include "gba/ppu/ppu.h"\n#include "bus.h"\n'
                              '#include "guest/generated.h"\n#include <vector>\n',
            "src/gba/dma.cpp": '#include "gba/bus.h"\n  #  include "runtime/runtime.h"\n',
            "src/runtime/entry.cpp": '#include "gba/bus.h"\n#include "runtime/runtime.h"\n',
            "launcher/model.h": "",
            "launcher/ui/screen.h": '#include "launcher/model.h"\n',
            "launcher/entry.cpp": '#include "launcher/ui/screen.h"\n',
            "tests/gba/test_bus.cpp": '#include "launcher/model.h"\n#include "runtime/runtime.h"\n',
        })
        self.assertEqual(check_layout.include_offences(root), [
            "launcher/entry.cpp:1: includes launcher/ui/screen.h: launcher/ui/ is above launcher/",
            "src/gba/dma.cpp:2: includes src/runtime/runtime.h: src/runtime/ is above src/gba/",
        ])


class Names(unittest.TestCase):
    def test_numbers_that_name_nothing_are_offences(self):
        cases = [
            ("tests/ppu/test_ppu_text_paths6.cpp", "paths6"),
            ("tests/ppu/test_ppu_sprites_paths8.cpp", "paths8"),
            ("src/gba/io_v2.h", "v2"),
            ("src/gba/io_2.cpp", "2"),
            ("tests/round3/test_bus.cpp", "round3"),
            ("tests/fuzz/fuzz_aud0.cpp", None),
            ("tests/cart/crt0.s", None),
            ("launcher/consoles/n64_bindings.cpp", None),
            ("src/gba/digest_x86.cpp", None),
            ("tests/gen/scene_bitmap3.toml", None),
            ("src/armv4t/arm_decoder.cpp", None),
        ]
        for path, part in cases:
            with self.subTest(path=path):
                flagged = [check_layout.numbered_part(p) for p in path.split("/")]
                self.assertEqual(next((p for p in flagged if p), None), part)

    def test_a_numbered_folder_is_reported_once(self):
        root = make_tree(self, {"tests/round3/a.cpp": "", "tests/round3/b.cpp": "", "src/ok.cpp": ""})
        self.assertEqual(len(check_layout.name_offences(root)), 1)


if __name__ == "__main__":
    unittest.main()
