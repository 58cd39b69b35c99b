/*
 * Links focus in page fields with the on-screen keyboard. WebKit calls the context's focus and
 * surrounding-text functions; the context in focus is remembered in ui_state as
 * current_im_context, and calls from other contexts are ignored. A focus opens the keyboard when
 * click_awaits_focus is set, and opening it clears that flag. In the other direction the
 * keyboard's callbacks either emit "committed" on the current context or send key taps to the
 * page. Showing and closing the keyboard also resizes the view.
 */
#include "input_method_sdl.h"

#include <cstring>

#include "display_sdl.h"
#include "input.h"
#include "ui_state.h"

struct _WPEInputMethodContextSDL {
    WPEInputMethodContext parent;
};

G_DEFINE_FINAL_TYPE(WPEInputMethodContextSDL, wpe_input_method_context_sdl,
                    WPE_TYPE_INPUT_METHOD_CONTEXT)

namespace {

// The state of the display the context's view was made on.
ui_state *ui_of(WPEInputMethodContext *context)
{
    return ui_state_of_display(wpe_input_method_context_get_display(context));
}

bool is_current(WPEInputMethodContext *context)
{
    ui_state *ui = ui_of(context);
    return ui && (gpointer)context == (gpointer)ui->current_im_context;
}

void context_dispose(GObject *object)
{
    // Without this the state would keep a pointer to a freed context. The field holds no reference
    // of its own.
    if (is_current(WPE_INPUT_METHOD_CONTEXT(object)))
        ui_of(WPE_INPUT_METHOD_CONTEXT(object))->current_im_context = nullptr;
    G_OBJECT_CLASS(wpe_input_method_context_sdl_parent_class)->dispose(object);
}

void context_focus_in(WPEInputMethodContext *context)
{
    ui_state *ui = ui_of(context);
    if (!ui)
        return;
    // Recorded even when the keyboard stays closed, so that a click which later changes the
    // purpose can still open it.
    ui->current_im_context = WPE_INPUT_METHOD_CONTEXT_SDL(context);
    if (ui->click_awaits_focus)
        show_keyboard_for_focus();
}

// Moving from one focused field to another by a click brings no new
// focus_in, only a new purpose: open (or re-open) the keyboard for the
// field clicked, as focus_in would.
void on_purpose_changed(WPEInputMethodContext *context, GParamSpec *, gpointer)
{
    if (is_current(context) && (keyboard_visible() || ui_of(context)->click_awaits_focus))
        show_keyboard_for_focus();
}

void context_focus_out(WPEInputMethodContext *context)
{
    // A late focus_out from a context that has already been replaced must not close the keyboard
    // of its successor.
    if (!is_current(context))
        return;
    ui_of(context)->current_im_context = nullptr;
    if (keyboard_visible())
        close_keyboard();
}

void context_set_surrounding(WPEInputMethodContext *context, const char *text, guint length, guint,
                             guint)
{
    if (!is_current(context))
        return;
    // The length counts bytes; the text need not end there.
    g_autofree char *copy = text ? g_strndup(text, MIN((gsize)length, strlen(text))) : g_strdup("");
    // The keyboard makes its own copy, so this one can be freed on return. A text "abcdef" with
    // length 3 arrives as "abc", and a null text as an empty one.
    keyboard_set_field_text(copy);
    ui_of(context)->dirty = true;
}

// WebKit listens for this signal and inserts the text; with no field in focus the text is dropped.
void on_commit(const char *text, void *)
{
    ui_state *ui = ui_current();
    if (ui && ui->current_im_context)
        g_signal_emit_by_name(ui->current_im_context, "committed", text);
}

// Sent as a key so that the page itself decides what to delete, for instance a selection.
void on_delete(void *) { send_key_tap(0xFF08); }

void on_submit(void *)
{
    // Return goes out first; the keyboard has to be closed here because its submit() only calls
    // back and does not hide it.
    send_key_tap(0xFF0D);
    close_keyboard();
}

// The keyboard has already hidden itself by now; what remains is to give the view its full height
// back.
void on_dismiss(void *) { close_keyboard(); }

}  // namespace

static void wpe_input_method_context_sdl_init(WPEInputMethodContextSDL *self)
{
    // GObject emits this notification when the input-purpose property is set.
    g_signal_connect(self, "notify::input-purpose", G_CALLBACK(on_purpose_changed), nullptr);
}

static void wpe_input_method_context_sdl_class_init(WPEInputMethodContextSDLClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = context_dispose;
    WPEInputMethodContextClass *context = WPE_INPUT_METHOD_CONTEXT_CLASS(klass);
    context->focus_in = context_focus_in;
    context->focus_out = context_focus_out;
    context->set_surrounding = context_set_surrounding;
}

void await_focus_from_click()
{
    if (ui_state *ui = ui_current())
        ui->click_awaits_focus = true;
}

void forget_click()
{
    if (ui_state *ui = ui_current())
        ui->click_awaits_focus = false;
}

// Purposes without a case of their own, free-form text among them, get the plain text variant.
int keyboard_variant_for_purpose(WPEInputPurpose purpose)
{
    switch (purpose) {
    case WPE_INPUT_PURPOSE_DIGITS:
    case WPE_INPUT_PURPOSE_NUMBER:
    case WPE_INPUT_PURPOSE_PHONE: return kb_variant_numeric;
    case WPE_INPUT_PURPOSE_URL: return kb_variant_url;
    case WPE_INPUT_PURPOSE_EMAIL: return kb_variant_email;
    case WPE_INPUT_PURPOSE_PASSWORD:
    case WPE_INPUT_PURPOSE_PIN: return kb_variant_masked;
    default: return kb_variant_text;
    }
}

void show_keyboard_for_focus()
{
    const ui_state *ui = ui_current();
    if (!ui || !ui->current_im_context)
        return;
    // The click has its focus: a later one is the page's own.
    forget_click();
    WPEInputPurpose purpose = wpe_input_method_context_get_input_purpose(
        WPE_INPUT_METHOD_CONTEXT(ui->current_im_context));
    // Starts with an empty bar; context_set_surrounding() fills it when WebKit reports the field's
    // text.
    keyboard_show(keyboard_variant_for_purpose(purpose), "");
    // At keyboard scale 1 the keyboard is 300 pixels high, so a 480 pixel screen leaves 180 for
    // the page. Re-opening at the same height skips the resize.
    int height = ui->screen_height - keyboard_height();
    if (height != ui->view_height)
        set_view_height(height);
}

void close_keyboard()
{
    keyboard_hide();
    const ui_state *ui = ui_current();
    if (ui && ui->view_height != ui->screen_height)
        set_view_height(ui->screen_height);
}

keyboard_callbacks ui_keyboard_callbacks()
{
    // The data pointer is null because the callbacks find their state through ui_current().
    return keyboard_callbacks{on_commit, on_delete, on_submit, on_dismiss, nullptr};
}
