/*
 * Runs the on-screen keyboard's state: which keys exist, which is selected, where each lies and
 * what a press does. build_rows() makes the key rows from page, shift, variant and layout, so a
 * change to one of these shows after it has run again. Pad events become actions, which are
 * performed at once and then repeated by keyboard_repeat_step() while their control is held. Text,
 * deletes, Return and closing leave through the callbacks. The state belongs to the primary
 * display, and keyboard_init() must succeed before the keyboard is shown.
 */
#include "keyboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamepad.h"
#include "ui_state.h"

namespace {

// Needs a primary SDL display. keyboard_visible() and keyboard_fini() test current_keyboard()
// themselves and so also work without one.
keyboard_state &keyboard() { return *current_keyboard(); }

// About half of a stick's full deflection of 32767.
constexpr int axis_threshold = 16000;
constexpr uint32_t repeat_delay_ms = 350;
// Repeats are checked once per 25 ms tick, so in practice they come about 75 ms apart.
constexpr uint32_t repeat_interval_ms = 70;

const char *const layout_en[3] = {"Q W E R T Y U I O P", "A S D F G H J K L", "Z X C V B N M"};

int scaled(float v) { return (int)lroundf(v * keyboard().kb_scale); }

// Splits each row at blanks into key names. Empty tokens from doubled blanks are skipped, keys
// beyond kb_max_keys are dropped, and long names are cut to the field size.
void install_layout(const char *name, const char *const rows[3])
{
    kb_layout &layout = keyboard().layout;
    memset(&layout, 0, sizeof layout);
    g_strlcpy(layout.name, name, sizeof layout.name);
    for (int r = 0; r < 3; r++) {
        g_auto(GStrv) tokens = g_strsplit_set(rows[r], " \t", -1);
        for (char **t = tokens; *t; t++) {
            if (!**t || layout.count[r] >= kb_max_keys)
                continue;
            g_strlcpy(layout.keys[r][layout.count[r]++], *t, sizeof layout.keys[r][0]);
        }
    }
}

void add_key(int row, int kind, const char *label, const char *text, float weight)
{
    // A full row drops further keys, which keeps row_len a valid bound for the row.
    if (keyboard().row_len[row] >= kb_max_keys)
        return;
    kb_key &key = keyboard().rows[row][keyboard().row_len[row]++];
    key.kind = kind;
    g_strlcpy(key.label, label, sizeof key.label);
    g_strlcpy(key.text, text, sizeof key.text);
    key.weight = weight;
}

// The text is empty because press_selected() acts on the kind of such a key, not on its text.
void add_special(int row, int kind, const char *label) { add_key(row, kind, label, "", 1.5f); }

void add_tokens(int row, const char *list)
{
    g_auto(GStrv) tokens = g_strsplit(list, " ", -1);
    for (char **t = tokens; *t; t++)
        if (**t)
            add_key(row, key_character, *t, *t, 1.0f);
}

void add_layout_row(int row, int layout_row)
{
    for (int i = 0; i < keyboard().layout.count[layout_row]; i++) {
        const char *text = keyboard().layout.keys[layout_row][i];
        // One-shot shift (1) and locked shift (2) both give capitals. The label and the committed
        // text are the same string.
        g_autofree char *cased =
            keyboard().shift ? g_utf8_strup(text, -1) : g_utf8_strdown(text, -1);
        add_key(row, key_character, cased, cased, 1.0f);
    }
}

void add_bottom_row(const char *switch_label, int switch_kind, const char *comma,
                    const char *space_label)
{
    // The weights add up to 1.5 + 1 + 5 + 1 + 1.5 = 10 units, the width of a full row.
    add_special(3, switch_kind, switch_label);
    add_key(3, key_character, comma, comma, 1.0f);
    add_key(3, key_space, space_label, " ", 5.0f);
    add_key(3, key_character, ".", ".", 1.0f);
    add_special(3, key_enter, "↵");
}

void clamp_selection()
{
    keyboard().sel_row = CLAMP(keyboard().sel_row, 0, kb_rows - 1);
    // A new page can have shorter rows: column 9 in the ten-key second row of page 1 becomes 8 in
    // the nine letters of page 0. For an empty row last is -1, and the second test brings the
    // column back to 0.
    int last = keyboard().row_len[keyboard().sel_row] - 1;
    if (keyboard().sel_col > last)
        keyboard().sel_col = last;
    if (keyboard().sel_col < 0)
        keyboard().sel_col = 0;
}

void build_rows()
{
    // The rows are rebuilt in place, so a kb_key pointer taken earlier now refers to a different
    // or emptied key.
    memset(keyboard().rows, 0, sizeof keyboard().rows);
    memset(keyboard().row_len, 0, sizeof keyboard().row_len);
    switch (keyboard().page) {
    case 0:
        add_layout_row(0, 0);
        add_layout_row(1, 1);
        // Shift, seven letters and backspace make 1.5 + 7 + 1.5 = 10 units, as wide as the row
        // above the letters A to L.
        add_special(2, key_shift, "⇧");
        add_layout_row(2, 2);
        add_special(2, key_backspace, "⌫");
        add_bottom_row("?123", key_symbols, keyboard().variant == kb_variant_email ? "@" : ",",
                       keyboard().layout.name);
        break;
    case 1:
        add_tokens(0, "1 2 3 4 5 6 7 8 9 0");
        add_tokens(1, "@ # $ _ & - + ( ) /");
        add_special(2, key_more_symbols, "=\\<");
        add_tokens(2, "* \" ' : ; ! ?");
        add_special(2, key_backspace, "⌫");
        add_bottom_row("ABC", key_letters, ",", "");
        break;
    default:
        add_tokens(0, "~ ` | • √ π ÷ × ¶ ∆");
        add_tokens(1, "£ ¢ € ¥ ^ ° = { } \\");
        add_special(2, key_symbols, "?123");
        add_tokens(2, "% © ® ™ [ ] < >");
        add_special(2, key_backspace, "⌫");
        add_bottom_row("ABC", key_letters, ",", "");
        break;
    }
    clamp_selection();
}

void set_page(int page)
{
    keyboard().page = page;
    build_rows();
}

void cycle_shift()
{
    // Steps from off (0) to one letter (1) to locked (2) and back to off. The symbol pages look
    // the same in every state, so they need no rebuild; returning to page 0 builds it with the
    // current case.
    keyboard().shift = (keyboard().shift + 1) % 3;
    if (keyboard().page == 0)
        build_rows();
}

// Key weights in hundredths of a unit. The row geometry is worked out on
// these in integers, so every truncation is exact and the same on every
// machine: in floating point, aarch64 fuses `width - total * unit` into one
// multiply-add and the first key of a full row landed a pixel left.
constexpr int64_t weight_steps = 100;

int64_t key_steps(const kb_key &key) { return llroundf(key.weight * weight_steps); }

// Adds up the first keys of a row: with the full row length it gives the total, with a column
// index the part left of that key.
int64_t row_steps(int row, int keys)
{
    int64_t sum = 0;
    for (int i = 0; i < keys; i++)
        sum += key_steps(keyboard().rows[row][i]);
    return sum;
}

float key_centre(int row, int col)
{
    SDL_Rect r = keyboard_key_rect(row, col);
    return r.x + r.w / 2.0f;
}

void move_vertical(int step)
{
    float centre = key_centre(keyboard().sel_row, keyboard().sel_col);
    // Adding kb_rows keeps the dividend from going negative, so moving up from row 0 reaches the
    // last row.
    int row = (keyboard().sel_row + step + kb_rows) % kb_rows;
    int best = 0;
    // Picks the key whose centre is nearest on screen, not the one with the same index, because
    // wide keys shift the columns between rows.
    float best_distance = INFINITY;
    for (int i = 0; i < keyboard().row_len[row]; i++) {
        float distance = fabsf(key_centre(row, i) - centre);
        if (distance < best_distance) {  // strict: the leftmost wins a tie
            best_distance = distance;
            best = i;
        }
    }
    keyboard().sel_row = row;
    keyboard().sel_col = best;
}

void move_horizontal(int step)
{
    int n = keyboard().row_len[keyboard().sel_row];
    // Wraps round within the row: left from column 0 of ten keys gives (0 - 1 + 10) % 10 = 9. An
    // empty row is skipped, which also avoids a division by zero.
    if (n > 0)
        keyboard().sel_col = (keyboard().sel_col + step + n) % n;
}

void commit(const char *text)
{
    if (keyboard().callbacks.on_commit)
        keyboard().callbacks.on_commit(text, keyboard().callbacks.data);
}

void request_delete()
{
    if (keyboard().callbacks.on_delete)
        keyboard().callbacks.on_delete(keyboard().callbacks.data);
}

void submit()
{
    if (keyboard().callbacks.on_submit)
        keyboard().callbacks.on_submit(keyboard().callbacks.data);
}

void dismiss()
{
    // Hidden and stopped before the callback runs, so the callback sees the keyboard as closed.
    keyboard().visible = false;
    keyboard().repeat_action = kb_action_none;
    if (keyboard().callbacks.on_dismiss)
        keyboard().callbacks.on_dismiss(keyboard().callbacks.data);
}

void press_selected()
{
    const kb_key *key = keyboard_selected_key();
    if (!key)
        return;
    switch (key->kind) {
    case key_character: {
        // The callback may change the keyboard, so keep the text.
        char text[sizeof key->text];
        g_strlcpy(text, key->text, sizeof text);
        // Decided before the commit, for the same reason as the copy above. The comma and full
        // stop are character keys too and use up a one-shot shift; space does not.
        bool one_shot = keyboard().page == 0 && keyboard().shift == 1;
        commit(text);
        if (one_shot) {
            keyboard().shift = 0;
            build_rows();
        }
        break;
    }
    case key_shift: cycle_shift(); break;
    case key_backspace: request_delete(); break;
    case key_enter: submit(); break;
    case key_space: commit(" "); break;
    case key_symbols: set_page(1); break;
    case key_more_symbols: set_page(2); break;
    case key_letters: set_page(0); break;
    }
}

void perform(int action)
{
    switch (action) {
    case kb_action_up: move_vertical(-1); break;
    case kb_action_down: move_vertical(1); break;
    case kb_action_left: move_horizontal(-1); break;
    case kb_action_right: move_horizontal(1); break;
    case kb_action_press: press_selected(); break;
    case kb_action_delete: request_delete(); break;
    case kb_action_space: commit(" "); break;
    }
}

// Performs the action once and lets it repeat while its control is held.
void start_action(int action)
{
    // Recorded before the action is performed. Pressing Enter may close the keyboard, which clears
    // repeat_action; set afterwards, it would outlive the closing.
    keyboard().repeat_action = action;
    keyboard().repeat_start = keyboard().repeat_last = ui_now_ms();
    perform(action);
}

void stop_repeat_of(int action)
{
    // Letting go of A must not stop a direction that has since taken over the repeat.
    if (keyboard().repeat_action == action)
        keyboard().repeat_action = kb_action_none;
}

void stop_move_repeat()
{
    // Relies on the four direction actions being consecutive, with up first and right last.
    if (keyboard().repeat_action >= kb_action_up && keyboard().repeat_action <= kb_action_right)
        keyboard().repeat_action = kb_action_none;
}

// Shared by press and release, so that a release stops just the action its button started.
int action_of_button(int button)
{
    switch (button) {
    case joy_a: return kb_action_press;
    case joy_y: return kb_action_space;
    case joy_x: return kb_action_delete;
    default: return kb_action_none;
    }
}

void handle_button_down(int button)
{
    switch (button) {
    case joy_a:
    case joy_y:
    case joy_x: start_action(action_of_button(button)); break;
    case joy_b: dismiss(); break;
    case joy_l: cycle_shift(); break;
    // From either symbol page this leads back to the letters.
    case joy_select: set_page(keyboard().page == 0 ? 1 : 0); break;
    case joy_start: submit(); break;
    default: break;  // R: taken, nothing happens
    }
}

void handle_hat(uint8_t value)
{
    // On a diagonal the vertical direction wins: up and right together move up. A hat without
    // direction ends the repeat.
    if (value & SDL_HAT_UP)
        start_action(kb_action_up);
    else if (value & SDL_HAT_DOWN)
        start_action(kb_action_down);
    else if (value & SDL_HAT_LEFT)
        start_action(kb_action_left);
    else if (value & SDL_HAT_RIGHT)
        start_action(kb_action_right);
    else
        stop_move_repeat();
}

// A stick sends many events while it moves, but only crossing the threshold counts: 15000, 17000,
// 20000 cause one move, at 17000. The latch remembers the direction already acted on, separately
// for the two axes.
void handle_axis(int axis, int value)
{
    if (axis > 1)
        return;
    int direction = value > axis_threshold ? 1 : value < -axis_threshold ? -1 : 0;
    int &latch = keyboard().axis_latch[axis];
    if (direction == 0) {
        // An idle axis that merely trembles near zero must not stop a repeat started by the other
        // axis or the hat.
        if (latch != 0) {
            latch = 0;
            stop_move_repeat();
        }
        return;
    }
    if (latch == direction)
        return;
    latch = direction;
    if (axis == 0)
        start_action(direction > 0 ? kb_action_right : kb_action_left);
    else
        start_action(direction > 0 ? kb_action_down : kb_action_up);
}

}  // namespace

bool keyboard_init(SDL_Renderer *renderer, int width, int height, const char *font_path,
                   const keyboard_callbacks *callbacks, float kb_scale)
{
    // Frees the fonts and text of an earlier init and zeroes the state, so the fields set below
    // start from nothing. With null callbacks, the zeroed ones make every request a no-op.
    keyboard_fini();
    keyboard().renderer = renderer;
    keyboard().width = width;
    keyboard().height = height;
    if (callbacks)
        keyboard().callbacks = *callbacks;
    keyboard().kb_scale = kb_scale > 0 ? kb_scale : 1.0f;
    // On failure the layout is not installed and the letter rows would be empty.
    if (!keyboard_open_fonts(font_path))
        return false;
    install_layout("EN", layout_en);
    return true;
}

keyboard_state *current_keyboard()
{
    ui_state *ui = ui_current();
    return ui ? &ui->keyboard : nullptr;
}

// Works on the state it is given and not on the primary display's, so it does not depend on there
// being one. The memset requires keyboard_state to stay a plain struct without constructors.
// Afterwards the pointers are null, so a second release has no text left to free.
void keyboard_release(keyboard_state &keyboard)
{
    keyboard_close_fonts(keyboard);
    g_free(keyboard.field_text);
    memset(&keyboard, 0, sizeof keyboard);
}

void keyboard_fini()
{
    if (keyboard_state *keyboard = current_keyboard())
        keyboard_release(*keyboard);
}

void keyboard_show(int variant, const char *text)
{
    keyboard().visible = true;
    keyboard().variant = variant;
    // A numeric field opens on the first symbol page, whose top row holds the digits.
    keyboard().page = variant == kb_variant_numeric ? 1 : 0;
    keyboard().shift = 0;
    keyboard().repeat_action = kb_action_none;
    keyboard().sel_row = keyboard().sel_col = 0;
    // The bar starts from the given text, not from an earlier field's.
    keyboard_set_field_text(text ? text : "");
    // Comes last, since it reads the variant, page and shift set above.
    build_rows();
}

void keyboard_hide()
{
    keyboard().visible = false;
    keyboard().repeat_action = kb_action_none;
}

bool keyboard_visible()
{
    const keyboard_state *keyboard = current_keyboard();
    return keyboard && keyboard->visible;
}

int keyboard_height()
{
    float s = keyboard().kb_scale > 0 ? keyboard().kb_scale : 1.0f;
    // One text bar, four key rows and five gaps, each rounded by itself as scaled() does, so that
    // the rectangles fill this height exactly. Scale 1 gives 46 + 224 + 30 = 300, scale 1.5 gives
    // 69 + 336 + 45 = 450.
    return (int)(lroundf(46 * s) + 4 * lroundf(56 * s) + 5 * lroundf(6 * s));
}

void keyboard_set_field_text(const char *text)
{
    // The old text is freed before the new one is copied, so the argument must not point into
    // field_text. A null is stored as null and shown as empty.
    g_free(keyboard().field_text);
    keyboard().field_text = g_strdup(text);
}

// Returns true when the event was taken and must not reach the page. Mouse and key events return
// false, as do buttons beyond the pad's eight, even while the keyboard is shown.
bool keyboard_handle_event(const SDL_Event *event)
{
    if (!keyboard().visible)
        return false;
    switch (event->type) {
    case SDL_JOYBUTTONDOWN:
        if (event->jbutton.button >= joy_button_count)
            return false;
        handle_button_down(event->jbutton.button);
        return true;
    case SDL_JOYBUTTONUP:
        if (event->jbutton.button >= joy_button_count)
            return false;
        // Relies on kb_action_none being zero: releasing a button without a repeating action stops
        // nothing.
        if (int action = action_of_button(event->jbutton.button))
            stop_repeat_of(action);
        return true;
    case SDL_JOYHATMOTION: handle_hat(event->jhat.value); return true;
    case SDL_JOYAXISMOTION: handle_axis(event->jaxis.axis, event->jaxis.value); return true;
    default: return false;
    }
}

bool keyboard_repeat_step()
{
    if (!keyboard().visible || keyboard().repeat_action == kb_action_none)
        return false;
    uint32_t now = ui_now_ms();
    // Unsigned subtraction keeps the differences right when the millisecond counter wraps. Both
    // limits must have passed: the delay since the first press, then the interval since the last
    // repeat.
    if (now - keyboard().repeat_start < repeat_delay_ms
        || now - keyboard().repeat_last < repeat_interval_ms)
        return false;
    keyboard().repeat_last = now;
    if (keyboard().repeat_action == kb_action_press) {
        // Holding A repeats characters, backspace and space. Shift, Enter and the page keys act
        // once per press; repeated, they would flip back and forth or submit again.
        const kb_key *key = keyboard_selected_key();
        if (!key
            || (key->kind != key_character && key->kind != key_backspace && key->kind != key_space))
            return false;
    }
    perform(keyboard().repeat_action);
    return true;
}

SDL_Rect keyboard_bar_rect()
{
    return SDL_Rect{0, keyboard().height - keyboard_height(), keyboard().width, scaled(46)};
}

SDL_Rect keyboard_key_rect(int row, int col)
{
    int p = scaled(6);
    int key_h = scaled(56);
    // With height 480 and scale 1 the keyboard starts at 180, so row 0 is at 180 + 46 + 6 = 232
    // and row 1 is 62 pixels lower, at 294.
    int top = keyboard().height - keyboard_height() + scaled(46) + p + row * (p + key_h);
    // unit = avail / span; the row starts at x0 = (width - total * unit) / 2,
    // key i at x0 + unit * before, all over the common denominator 2 * span.
    int64_t width = keyboard().width, avail = width - 2 * p;
    int64_t total = row_steps(row, keyboard().row_len[row]);
    // Rows of up to 10 units share one unit width and are centred; a longer one is squeezed to
    // fit, like the 11 units of the third row on the last page.
    int64_t span = std::max(10 * weight_steps, total);
    int64_t before = row_steps(row, col);
    // Width 640 at scale 1 gives avail 628. The first of ten keys gets x = (640000 - 628000) /
    // 2000 = 6 and w = 62; the gap then makes it 56 wide, starting at 9. In the nine-key row x is
    // 74800 / 2000 = 37, so the row starts at 40.
    int64_t x = (width * span - avail * total + 2 * avail * before) / (2 * span);
    int64_t w = avail * key_steps(keyboard().rows[row][col]) / span;
    return SDL_Rect{(int)x + p / 2, top, (int)w - p, key_h};
}

// Stores the position as given. For one outside the rows keyboard_selected_key() returns null, and
// a press does nothing.
void keyboard_select(int row, int col)
{
    keyboard().sel_row = row;
    keyboard().sel_col = col;
}

const kb_key *keyboard_selected_key()
{
    if (keyboard().sel_row < 0 || keyboard().sel_row >= kb_rows || keyboard().sel_col < 0
        || keyboard().sel_col >= keyboard().row_len[keyboard().sel_row])
        return nullptr;
    // Points into the live rows, so it is good only until the next build_rows().
    return &keyboard().rows[keyboard().sel_row][keyboard().sel_col];
}

// The caller owns the returned string and frees it with g_free(). The bar at the end stands for
// the cursor.
char *keyboard_bar_text()
{
    const char *text = keyboard().field_text ? keyboard().field_text : "";
    GString *out = g_string_new(nullptr);
    if (keyboard().variant == kb_variant_masked) {
        // Counts characters, not bytes, so a masked "é1" shows two dots although it takes three
        // bytes.
        for (glong n = g_utf8_strlen(text, -1); n > 0; n--)
            g_string_append(out, "•");
    } else {
        g_string_append(out, text);
    }
    g_string_append_c(out, '|');
    return g_string_free(out, FALSE);
}
