// kui: the immediate-mode user-interface toolkit.
//
// Input comes in through `kui::Io`: the platform layer (kui_sdl) writes keys, text, dropped
// files and the mouse into it between frames, widgets read it during a frame. Keys, mouse
// buttons and modifiers are small enumerations whose values are bit numbers in their sets.
// Key strokes have a fixed text form ("Ctrl+Shift+S") used by menus and the "Shortcuts"
// section of the configuration file.
//
// Thread rules: main thread only.
//
// A frame: begin_input_frame, windows and their widgets (every push popped), end_frame. The
// context's renderer must be started (kui_renderer::init) and the fonts loaded
// (load_style_fonts) before the first frame that draws text.
//
// Headers, all included here: toolkit.h (the core: input, context, style, layout, windows,
// drawing, popups, commands, fonts, icons), text_edit.h (search, text editing, text boxes,
// formatted text) and widgets.h (the widgets built on the core).
#pragma once

#include "kui/text_edit.h"
#include "kui/toolkit.h"
#include "kui/widgets.h"
