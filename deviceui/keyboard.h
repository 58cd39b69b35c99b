// The on-screen keyboard and its text bar: four rows of keys over the
// lower part of the screen, walked with the D-pad or the stick. Keys go
// straight to the page through the callbacks; the text bar shows what the
// page field reports back.
#pragma once

#include <cstdint>

#include <SDL.h>
#include <SDL_ttf.h>
#include <glib.h>

struct keyboard_callbacks {
    void (*on_commit)(const char *text, void *data);
    void (*on_delete)(void *data);
    void (*on_submit)(void *data);
    void (*on_dismiss)(void *data);
    void *data;
};

enum {
    kb_variant_text = 0,
    kb_variant_masked = 1,
    kb_variant_numeric = 2,
    kb_variant_email = 3,
    kb_variant_url = 4,
};

enum {
    key_character = 0,
    key_shift = 1,
    key_backspace = 2,
    key_enter = 3,
    key_space = 4,
    key_symbols = 5,       // "?123": first symbol page
    key_more_symbols = 6,  // "=\<": second symbol page
    key_letters = 7,       // "ABC"
};

enum {
    kb_action_none = 0,
    kb_action_up = 1,
    kb_action_down = 2,
    kb_action_left = 3,
    kb_action_right = 4,
    kb_action_press = 5,
    kb_action_delete = 6,
    kb_action_space = 7,
};

constexpr int kb_rows = 4;
constexpr int kb_max_keys = 16;

struct kb_key {
    int kind;
    char label[24];
    char text[24];
    float weight;
};

struct kb_layout {
    char name[8];
    char keys[3][kb_max_keys][8];
    int count[3];
};

struct keyboard_state {
    SDL_Renderer *renderer;
    int width, height;
    TTF_Font *key_font;
    TTF_Font *text_font;
    GHashTable *glyph_cache;
    keyboard_callbacks callbacks;
    kb_layout layout;
    bool visible;
    int variant;
    int page;   // 0 letters, 1 and 2 symbols
    int shift;  // 0 off, 1 next letter, 2 locked
    kb_key rows[kb_rows][kb_max_keys];
    int row_len[kb_rows];
    int sel_row, sel_col;
    char *field_text;
    int repeat_action;
    uint32_t repeat_start, repeat_last;
    int axis_latch[2];
    float kb_scale;
};

// The primary display's keyboard (ui_state.h), which the functions below
// work on; none without an SDL display. Read it; the functions change it.
keyboard_state *current_keyboard();

bool keyboard_init(SDL_Renderer *renderer, int width, int height, const char *font_path,
                   const keyboard_callbacks *callbacks, float kb_scale);
void keyboard_fini();
// Frees what one keyboard holds and empties it (its display's release).
void keyboard_release(keyboard_state &keyboard);
void keyboard_show(int variant, const char *text);
void keyboard_hide();
bool keyboard_visible();
int keyboard_height();
void keyboard_set_field_text(const char *text);
bool keyboard_handle_event(const SDL_Event *event);
bool keyboard_repeat_step();
void keyboard_draw();

// Geometry, in screen pixels.
SDL_Rect keyboard_bar_rect();
SDL_Rect keyboard_key_rect(int row, int col);
const kb_key *keyboard_selected_key();
// Highlights the key at this row and column.
void keyboard_select(int row, int col);

// The text bar's field text as drawn: bullets for the masked variant, then
// the caret. Free with g_free.
char *keyboard_bar_text();

// Drawing side (keyboard_draw.cpp): fonts and the glyph cache.
bool keyboard_open_fonts(const char *font_path);
void keyboard_close_fonts(keyboard_state &keyboard);
