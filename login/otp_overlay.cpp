/*
 * Keeps a six-digit entry and a keypad highlight in the shared otp state, draws them, and turns a
 * finished entry into scripts run in the page. Input events change the state through small helpers
 * and then ask for a redraw; drawing changes nothing in that state but the fonts it opens on
 * demand. Submitting runs the fill script, wipes the entry, closes the overlay and leaves the
 * confirm script to a timer. Before a script runs, the page's address is tested.
 */
#include "otp_overlay.h"

#include <algorithm>
#include <cstring>

#include <glib.h>

#include "classify.h"
#include "clock.h"
#include "gamepad.h"
#include "login_scripts.h"
#include "page_ops.h"
#include "state_changes.h"
#include "ui_window.h"

otp_state otp;

namespace {

// Keys are numbered row by row, three to a row: 0 to 8 are the digits 1 to 9, and these three form
// the last row.
constexpr int key_delete = 9;
constexpr int key_zero = 10;
constexpr int key_submit = 11;
constexpr int keys = 12;

// Indexed by key number, so the order must match the constants above and the arithmetic in
// press_key.
const char *const key_labels[keys] = {"1", "2", "3", "4",   "5", "6",
                                      "7", "8", "9", "Xóa", "0", "Xác nhận"};

// The code scripts are page scripts of their own (scripts/otp_*.js).
const char *const confirm_script = zv_script_otp_confirm;
const char *const resend_script = zv_script_otp_resend;

// The code scripts run in a world of their own; their results are not read.
void evaluate_in_code_world(const char *script)
{
    if (page.view_exists())
        page.evaluate_in_world(script, "ZelvaronOTP");
}

bool on_service_page() { return is_service_url(page.current_uri()); }

void clear_digits()
{
    memset(otp.digits, 0, sizeof otp.digits);
    otp.count = 0;
}

void enter_digit(char digit)
{
    // A seventh digit is ignored; index 6 is kept for the terminator.
    if (otp.count >= 6)
        return;
    otp.digits[otp.count++] = digit;
    otp.digits[otp.count] = '\0';
}

void delete_digit()
{
    if (otp.count > 0)
        otp.digits[--otp.count] = '\0';
}

void press_key(int key)
{
    // Keys 0 to 8 map by offset, so key 4 enters '5'; zero follows the delete key and needs its
    // own case.
    if (key == key_delete)
        delete_digit();
    else if (key == key_submit)
        otp_submit();
    else
        enter_digit(key == key_zero ? '0' : (char)('1' + key));
}

void move_column(int step)
{
    int row = otp.selection / 3, column = otp.selection % 3;
    // Adding 3 keeps the remainder from going negative: from key 3, a step of -1 gives column 2,
    // which is key 5, so the move wraps within its row.
    otp.selection = row * 3 + (column + step + 3) % 3;
}

// Wraps within the column: up from key 1 gives (1 - 3 + 12) % 12 = 10.
void move_row(int step) { otp.selection = (otp.selection + 3 * step + keys) % keys; }

// The flag makes otp_open refuse until otp_close resets it; without it the next otp_open could
// cover the page again at once.
void dismiss()
{
    ui_set_overlay(false);
    otp.dismissed = true;
    clear_digits();
}

gboolean confirm_step(gpointer)
{
    // The page may have moved elsewhere during the delay, so its address is tested again.
    if (on_service_page())
        evaluate_in_code_world(confirm_script);
    // Removing the source makes the timer fire once per submit.
    return G_SOURCE_REMOVE;
}

bool code_complete()
{
    if (otp.count != 6 || otp.digits[6] != '\0')
        return false;
    for (int i = 0; i < 6; i++)
        if (otp.digits[i] < '0' || otp.digits[i] > '9')
            return false;
    return true;
}

// Text centred on x with its top at y; nothing without the font.
void draw_text(SDL_Renderer *renderer, TTF_Font *font, const char *text, SDL_Color colour, int x,
               int y)
{
    if (!font)
        return;
    SDL_Surface *surface = TTF_RenderUTF8_Blended(font, text, colour);
    if (!surface)
        return;
    if (SDL_Texture *texture = SDL_CreateTextureFromSurface(renderer, surface)) {
        SDL_Rect dst{x - surface->w / 2, y, surface->w, surface->h};
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
        SDL_DestroyTexture(texture);
    }
    SDL_FreeSurface(surface);
}

void fill(SDL_Renderer *renderer, SDL_Rect rect, SDL_Color colour)
{
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, 255);
    SDL_RenderFillRect(renderer, &rect);
}

}  // namespace

char *otp_fill_script(const char *code)
{
    // g_strconcat sizes the result first, so the code is copied once, into
    // the script the caller wipes, and into nothing freed unwiped.
    // The code goes into script text: anything but six ASCII digits could
    // change what the script does.
    if (!code || strlen(code) != 6 || strspn(code, "0123456789") != 6)
        return nullptr;
    static const char placeholder[] = "__ZV_CODE__";
    const char *at = strstr(zv_script_otp_fill, placeholder);
    // Holds just the script text before the placeholder, so this buffer, freed without wiping,
    // never contains the code.
    g_autofree char *head = g_strndup(zv_script_otp_fill, at - zv_script_otp_fill);
    return g_strconcat(head, code, at + strlen(placeholder), nullptr);
}

const char *otp_confirm_script() { return confirm_script; }
const char *otp_resend_script() { return resend_script; }

void otp_open()
{
    // An overlay already showing is left alone, so a repeated call does not wipe digits being
    // typed.
    if (is_ui_hidden() || otp.dismissed || ui_overlay_shown()
        || monotonic_us() <= otp.suppress_until_us)
        return;
    otp.selection = 0;
    clear_digits();
    ui_set_overlay(true);
}

// Leaves suppress_until_us as it is, so the pause after a submit outlasts a close.
void otp_close()
{
    ui_set_overlay(false);
    otp.dismissed = false;
    clear_digits();
}

void otp_submit()
{
    // An incomplete code leaves the overlay open and its digits in place.
    if (!code_complete() || !on_service_page())
        return;
    char *script = otp_fill_script(otp.digits);
    if (!script)
        return;
    evaluate_in_code_world(script);
    // The code must not linger in freed memory.
    explicit_bzero(script, strlen(script));
    g_free(script);
    clear_digits();
    ui_set_overlay(false);
    // The overlay is closed without setting dismissed, so this time limit alone holds back the
    // next otp_open.
    otp.suppress_until_us = monotonic_us() + otp_suppress_us;
    g_timeout_add(otp_confirm_delay_ms, confirm_step, nullptr);
}

void otp_handle_event(const SDL_Event *event)
{
    switch (event->type) {
    case SDL_JOYHATMOTION: {
        uint8_t v = event->jhat.value;
        // The two axes are tested separately, so a diagonal moves both column and row; a centred
        // hat moves neither.
        if (v & SDL_HAT_LEFT)
            move_column(-1);
        else if (v & SDL_HAT_RIGHT)
            move_column(1);
        if (v & SDL_HAT_UP)
            move_row(-1);
        else if (v & SDL_HAT_DOWN)
            move_row(1);
        break;
    }
    case SDL_JOYBUTTONDOWN:
        switch (event->jbutton.button) {
        case joy_a: press_key(otp.selection); break;
        case joy_x: delete_digit(); break;
        case joy_start: otp_submit(); break;
        case joy_y:
            if (on_service_page())
                evaluate_in_code_world(resend_script);
            break;
        case joy_b: dismiss(); break;
        default: return;
        }
        break;
    case SDL_KEYDOWN: {
        SDL_Keycode key = event->key.keysym.sym;
        if (key >= SDLK_0 && key <= SDLK_9)
            enter_digit((char)('0' + (key - SDLK_0)));
        else if (key == SDLK_LEFT)
            move_column(-1);
        else if (key == SDLK_RIGHT)
            move_column(1);
        else if (key == SDLK_UP)
            move_row(-1);
        else if (key == SDLK_DOWN)
            move_row(1);
        else if (key == SDLK_RETURN)
            press_key(otp.selection);
        else if (key == SDLK_BACKSPACE)
            delete_digit();
        else if (key == SDLK_ESCAPE)
            dismiss();
        else
            return;
        break;
    }
    default: return;
    }
    // Unhandled buttons, keys and event types have returned above and cause no redraw.
    ui_request_redraw();
}

void otp_draw(SDL_Renderer *r, int width, int height)
{
    if (!r)
        return;
    // The layout is in units of a 1024 x 768 screen, and the smaller ratio makes it fit: 1280 x
    // 720 gives min(1.25, 0.9375) = 0.9375.
    float s = std::min(width / 1024.0f, height / 768.0f);
    if (s <= 0)
        s = 1;
    // Opened at the first draw and then kept, so a later change of size moves the boxes but does
    // not resize the text.
    if (!otp.font_small && !otp.font_large && otp.font_path) {
        otp.font_small = TTF_OpenFont(otp.font_path, std::max(16, (int)(s * 26)));
        otp.font_large = TTF_OpenFont(otp.font_path, std::max(22, (int)(s * 42)));
    }
    const SDL_Color background{15, 15, 21, 255}, accent{255, 177, 60, 255},
        text{245, 245, 248, 255}, help{167, 170, 184, 255};
    SDL_SetRenderDrawColor(r, background.r, background.g, background.b, 255);
    SDL_RenderClear(r);
    int cx = width / 2;
    // Centres a block 660 units high: at 1024 x 768 the top is (768 - 660) / 2 = 54.
    int top = std::max(8, (int)((height - s * 660) * 0.5));

    draw_text(r, otp.font_small, "ZELVARON 1.0 · XÁC MINH TIKTOK", accent, cx, top);
    draw_text(r, otp.font_small, "Nhập mã 6 số TikTok gửi cho bạn", text, cx, (int)(top + s * 48));

    for (int i = 0; i < 6; i++) {
        // Six boxes 62 wide, 74 apart, run from -216 to 370 - 216 + 62 = 216, centred on cx.
        SDL_Rect box{(int)(cx + s * (74 * i - 216)), (int)(top + s * 100), (int)(s * 62),
                     (int)(s * 66)};
        fill(r, box, SDL_Color{35, 36, 47, 255});
        char digit[2] = {i < otp.count ? otp.digits[i] : '_', '\0'};
        draw_text(r, otp.font_large, digit, text, box.x + box.w / 2, (int)(box.y + s * 6));
    }
    for (int k = 0; k < keys; k++) {
        int row = k / 3, column = k % 3;
        SDL_Rect key{(int)(cx + s * (202 * column - 298)), (int)(top + s * (76 * row + 196)),
                     (int)(s * 190), (int)(s * 64)};
        bool lit = k == otp.selection;
        fill(r, key, lit ? accent : SDL_Color{36, 37, 48, 255});
        draw_text(r, otp.font_small, key_labels[k], lit ? background : text, key.x + key.w / 2,
                  (int)(key.y + s * 14));
    }
    draw_text(r, otp.font_small, "D-pad: chọn số · A: nhập · X: xóa · START: xác nhận", help, cx,
              (int)(top + s * 520));
    draw_text(r, otp.font_small, "B: về trang TikTok · Y: gửi lại SMS nếu được phép", help, cx,
              (int)(top + s * 565));
    if (otp.count < 6)
        draw_text(r, otp.font_small, "Mã chỉ dùng để xác minh phiên trên thiết bị này", help, cx,
                  (int)(top + s * 610));
}

void otp_shutdown()
{
    clear_digits();
    if (otp.font_small)
        TTF_CloseFont(otp.font_small);
    if (otp.font_large)
        TTF_CloseFont(otp.font_large);
    // Cleared so that a second call closes nothing twice and otp_draw can open the fonts again.
    otp.font_small = otp.font_large = nullptr;
}
