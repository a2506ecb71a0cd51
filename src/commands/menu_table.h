#pragma once
// The main menu "HOP95" and the accelerator table "Hop95" as data: every item's identifier,
// label with its mnemonic, the shortcut text shown after it, its initial state and its
// status-bar help. The menu bar, the check marks, the help texts and the accelerators are
// all built from these tables, and the tests read the built menu back against them.
//
// The shortcut texts are what the menu shows; the accelerators are what the keys do. Every
// key a menu item shows works; some items answer more: Save As shows "Ctrl-A" and also
// answers Ctrl+S, and Quit answers Ctrl+Q without a text.

#include <cstdint>
#include <span>
#include <string>

#include "commands/command_ids.h"

namespace hop {

// The command identifiers (command_id::...) are base/command_ids.h's.

enum class menu_entry_kind {
    popup, // opens a popup; the entries up to its popup_end belong to it
    popup_end,
    item,
    separator,
};

struct menu_entry {
    menu_entry_kind kind = menu_entry_kind::item;
    int id = 0;                     // items only
    const char* label = "";         // with its '&' mnemonic
    const char* shortcut_text = ""; // shown after a tab; empty for none
    bool enabled = true;            // initial state
    bool checkable = false;         // a check item
    bool checked = false;           // initial check mark (settings replace it at start)
    const char* help = "";          // status-bar help; empty for none
};

// The menu "HOP95", in order, popups nested by popup / popup_end.
std::span<const menu_entry> hop95_menu();

// The item `id` of the menu, or null.
const menu_entry* find_menu_entry(int id);

// The text of an item as the menu shows it: the label, then a tab and the shortcut text when
// it has one ("&Save As\tCtrl-A").
std::string menu_item_text(const menu_entry& entry);

// One accelerator: Ctrl and a letter (an ASCII control character), and its command.
struct accelerator_t {
    char letter = 0; // 'A' to 'Z'
    int command = 0;
};

// The accelerator table "Hop95".
std::span<const accelerator_t> hop95_accelerators();

// A function key without modifiers (F1 is 1) and its command.
struct function_key_t {
    int number = 0;
    int command = 0;
};

// The function keys the menu shows ("F1" for Help).
std::span<const function_key_t> hop95_function_keys();

// The command of Ctrl+`letter` (either case), or 0 when the table has none.
int accelerator_command(char letter);

} // namespace hop
