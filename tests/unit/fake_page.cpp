/*
 * Stands in for the web view by filling the `page` table with functions that record into `fake`,
 * answer from it or return a fixed value. Callbacks are dropped, so nothing completes by itself
 * and a test must deliver results such as cookies or a finished scroll step.
 */
#include "fake_page.h"

#include "clock.h"
#include "page_ops.h"

fake_page_record fake;

namespace {

bool view_exists() { return true; }
const char *current_uri()
{
    clock_advance_for_test(fake.call_us);
    return fake.uri.empty() ? nullptr : fake.uri.c_str();
}
const char *user_agent() { return "FakeAgent/1.0"; }
void load_uri(const char *uri)
{
    fake.loads.push_back(uri);
    // The load takes effect at once: the next current_uri returns this address.
    fake.uri = uri;
}
void stop_loading() { fake.stops++; }
bool go_back() { return false; }
void map_view(bool)
{
    clock_advance_for_test(fake.call_us);
    fake.maps++;
}
void evaluate(const char *, const char *source, GAsyncReadyCallback, gpointer)
{
    fake.evaluations.push_back(source);
    // Taken after any call_us delays earlier in the tick, so tests can measure the gap between
    // sends.
    fake.evaluated_at_us.push_back(monotonic_us());
}
void request_cookies(GAsyncReadyCallback, gpointer) { fake.cookie_requests++; }
void clear_website_data(GAsyncReadyCallback) { fake.clears++; }
void terminate_web_process() { fake.terminations++; }

}  // namespace

void install_fake_page()
{
    fake = fake_page_record{};
    page = page_ops{
        .view_exists = view_exists,
        .current_uri = current_uri,
        .user_agent = user_agent,
        .load_uri = load_uri,
        .stop_loading = stop_loading,
        .go_back = go_back,
        .map_view = map_view,
        .evaluate = evaluate,
        .evaluate_in_world = nullptr,
        .set_page_script = nullptr,
        .request_cookies = request_cookies,
        .clear_website_data = clear_website_data,
        .terminate_web_process = terminate_web_process,
    };
}

void restore_page() { page = webkit_page_ops(); }
