// Drawing the keyboard: fonts, the glyph cache of key labels, the panel.
#include <cmath>

#include "keyboard.h"

namespace {

// Dereferences without a check, so the drawing functions here may run only while the primary SDL
// display exists.
keyboard_state &keyboard() { return *current_keyboard(); }

struct glyph {
    SDL_Texture *texture;
    int width, height;
};

void free_glyph(gpointer data)
{
    // The cache's value destructor, also called directly by draw_bar for its uncached text. The
    // texture goes first, since the struct holds the only pointer to it.
    auto *g = (glyph *)data;
    if (g->texture)
        SDL_DestroyTexture(g->texture);
    g_free(g);
}

// Turns design units into pixels, rounding halves away from zero: at a scale of 1.5, scaled(3) is
// 4.5 and becomes 5.
int scaled(float v) { return (int)lroundf(v * keyboard().kb_scale); }

void fill(SDL_Rect rect, uint8_t r, uint8_t g, uint8_t b)
{
    SDL_SetRenderDrawColor(keyboard().renderer, r, g, b, 255);
    SDL_RenderFillRect(keyboard().renderer, &rect);
}

glyph *render_text(TTF_Font *font, const char *text, SDL_Color colour)
{
    SDL_Surface *surface = TTF_RenderUTF8_Blended(font, text, colour);
    if (!surface)
        return nullptr;
    // Freed automatically if the texture cannot be made; on success ownership passes to the
    // caller, who must end it with free_glyph.
    g_autofree glyph *g = g_new0(glyph, 1);
    g->texture = SDL_CreateTextureFromSurface(keyboard().renderer, surface);
    g->width = surface->w;
    g->height = surface->h;
    SDL_FreeSurface(surface);
    if (!g->texture)
        return nullptr;
    return g_steal_pointer(&g);
}

// Key labels are rendered once per font, colour and text.
const glyph *cached_text(TTF_Font *font, const char *text, SDL_Color colour)
{
    // Empty text yields no glyph, which draw_centred accepts by drawing nothing.
    if (!font || !text || !*text)
        return nullptr;
    // The font's address stands for face and size, so entries are valid only while that font stays
    // open. Alpha is not part of the key; callers here pass 255.
    g_autofree char *key =
        g_strdup_printf("%p%02x%02x%02x%s", (void *)font, colour.r, colour.g, colour.b, text);
    if (auto *g = (glyph *)g_hash_table_lookup(keyboard().glyph_cache, key))
        return g;
    glyph *g = render_text(font, text, colour);
    // The table takes over both key and glyph, so the returned pointer is borrowed. A failed
    // rendering is not stored and is tried again on the next draw.
    if (g)
        g_hash_table_insert(keyboard().glyph_cache, g_steal_pointer(&key), g);
    return g_steal_pointer(&g);
}

void draw_centred(const glyph *g, SDL_Rect box)
{
    if (!g)
        return;
    // A label larger than its box spills over equally on both sides: 60 pixels in a box of 40
    // starts 10 to the left of it.
    SDL_Rect dst{box.x + (box.w - g->width) / 2, box.y + (box.h - g->height) / 2, g->width,
                 g->height};
    SDL_RenderCopy(keyboard().renderer, g->texture, nullptr, &dst);
}

void draw_bar()
{
    SDL_Rect bar = keyboard_bar_rect();
    fill(bar, 41, 42, 45);
    int margin = scaled(16);
    int x = margin;
    if (const glyph *label =
            cached_text(keyboard().text_font, keyboard().layout.name, {138, 180, 248, 255})) {
        SDL_Rect dst{x, bar.y + (bar.h - label->height) / 2, label->width, label->height};
        SDL_RenderCopy(keyboard().renderer, label->texture, nullptr, &dst);
        x += label->width;
    }
    x += margin;
    // What is left between the layout name and the right margin. On a screen 800 wide at scale 1,
    // a name of 68 pixels puts x at 100 and leaves 684.
    int room = keyboard().width - margin - x;
    if (room <= 0)
        return;
    // The field text changes with every key, so it is never cached.
    g_autofree char *text = keyboard_bar_text();
    glyph *g = render_text(keyboard().text_font, text, {232, 234, 237, 255});
    if (!g)
        return;
    // Text 500 wide with room for 300 is copied from source column 200, unscaled, so its beginning
    // is cut off.
    int shown = MIN(g->width, room);
    // Keep the right-hand end, where the caret is.
    SDL_Rect src{g->width - shown, 0, shown, g->height};
    SDL_Rect dst{x, bar.y + (bar.h - g->height) / 2, shown, g->height};
    SDL_RenderCopy(keyboard().renderer, g->texture, &src, &dst);
    // This glyph never entered the cache, so it has to be freed here on each draw.
    free_glyph(g);
}

void draw_key(int row, int col)
{
    const kb_key &key = keyboard().rows[row][col];
    SDL_Rect rect = keyboard_key_rect(row, col);
    bool selected = row == keyboard().sel_row && col == keyboard().sel_col;
    SDL_Color label;
    if (selected) {
        fill(rect, 138, 180, 248);
        label = {32, 33, 36, 255};
    } else if (key.kind == key_character || key.kind == key_space) {
        fill(rect, 60, 64, 67);
        label =
            key.kind == key_space ? SDL_Color{154, 160, 166, 255} : SDL_Color{232, 234, 237, 255};
    } else {
        fill(rect, 45, 48, 52);
        // Shift takes the accent colour for both the one-letter and the locked state; the bar
        // below tells them apart.
        label = key.kind == key_shift && keyboard().shift ? SDL_Color{138, 180, 248, 255}
                                                          : SDL_Color{232, 234, 237, 255};
    }
    draw_centred(cached_text(keyboard().key_font, key.label, label), rect);
    if (key.kind == key_shift && keyboard().shift == 2) {
        // Centred near the lower edge: at scale 1, a key 100 wide and 60 high gets a bar from x 38
        // to 62, starting at y 50.
        SDL_Rect bar{rect.x + rect.w / 2 - scaled(12), rect.y + rect.h - scaled(10), scaled(24),
                     scaled(3)};
        fill(bar, label.r, label.g, label.b);
    }
}

}  // namespace

bool keyboard_open_fonts(const char *font_path)
{
    if (!TTF_WasInit() && TTF_Init() != 0) {
        g_warning("TTF_Init failed: %s", SDL_GetError());
        return false;
    }
    keyboard().key_font = TTF_OpenFont(font_path, (int)lroundf(26 * keyboard().kb_scale));
    // Skipped when the first open failed, so the warning below still reports that first error.
    if (keyboard().key_font)
        keyboard().text_font = TTF_OpenFont(font_path, (int)lroundf(24 * keyboard().kb_scale));
    if (!keyboard().key_font || !keyboard().text_font) {
        g_warning("Failed to open font %s: %s", font_path, SDL_GetError());
        // Closes whichever font did open, leaving the pointers null as before.
        keyboard_close_fonts(keyboard());
        return false;
    }
    keyboard().glyph_cache = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, free_glyph);
    return true;
}

void keyboard_close_fonts(keyboard_state &keyboard)
{
    // The cache has to go along with the fonts: a font opened later could get the same address and
    // match stale keys.
    g_clear_pointer(&keyboard.glyph_cache, g_hash_table_destroy);
    g_clear_pointer(&keyboard.key_font, TTF_CloseFont);
    g_clear_pointer(&keyboard.text_font, TTF_CloseFont);
}

void keyboard_draw()
{
    if (!keyboard_visible() || !keyboard().renderer)
        return;
    // Painted from back to front: panel, text bar, then keys. Nothing is presented here;
    // draw_frame does that once the whole screen is composed.
    SDL_Rect panel{0, keyboard().height - keyboard_height(), keyboard().width, keyboard_height()};
    fill(panel, 32, 33, 36);
    draw_bar();
    for (int row = 0; row < kb_rows; row++)
        for (int col = 0; col < keyboard().row_len[row]; col++)
            draw_key(row, col);
}
