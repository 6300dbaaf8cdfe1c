# quarl_master_misses.toml.frag — AUTO-GENERATED proposal.
# These guest PCs were reached by runtime_dispatch with no generated
# function and were bridged through the interpreter this session.
# A HUMAN reviews these and merges the genuine ones into the binary's
# config; this file is NEVER auto-merged (the game.toml of this project
# is never written automatically).
#
# Proposal shapes:
#   [[extra_func]]  — a standalone missed function entry.
#   [[jump_table]]  — flagged in a comment when a tight run of
#       consecutive same-mode misses looks like a computed-jump
#       switch's case targets. Sizing the table covers the whole
#       switch in ONE entry; prefer it over the per-case [[extra_func]].
# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the
# game's game.toml.
#
# game:  STAR DRIFT
# code:  CDMO
# sha1:  60ba167dd5eb68560ed84d14bb8d4fee943b32db

[[extra_func]]
addr = 0x08001790
mode = "thumb"
note = "proposed from self-heal miss-log; bridged x1"

[[extra_func]]
addr = 0x08001840
mode = "thumb"
note = "proposed from self-heal miss-log; bridged x1"

[[extra_func]]
addr = 0x080019A6
mode = "thumb"
note = "proposed from self-heal miss-log; bridged x1"

[[extra_func]]
addr = 0x08001C10
mode = "thumb"
note = "proposed from self-heal miss-log; bridged x1"

[[extra_func]]
addr = 0x08003436
mode = "thumb"
note = "proposed from self-heal miss-log; bridged x1"

[[extra_func]]
addr = 0x0800351A
mode = "thumb"
note = "proposed from self-heal miss-log; bridged x1"

[[extra_func]]
addr = 0x08003664
mode = "arm"
note = "proposed from self-heal miss-log; bridged x1"

[[extra_func]]
addr = 0x08003740
mode = "arm"
note = "proposed from self-heal miss-log; bridged x1"

