/* Baseline for startup.sh: the least a WebKitGTK window needs to draw a page from a custom scheme and say so.
 * Once its first frame is drawn the page posts the time to bench://localhost/drawn, and the baseline prints it the
 * way the end-to-end host reports (one "ZEMO-E2E" line). */
#include <gtk/gtk.h>
#include <webkit/webkit.h>
#include <stdio.h>

static const char *page =
    "<!doctype html><html><head><meta charset='utf-8'><title>baseline</title></head><body>"
    "<p>baseline</p><input type='password' aria-label='password'>"
    "<script>requestAnimationFrame(() => setTimeout(() => fetch('bench://localhost/drawn', "
    "{method: 'POST', body: String(performance.timeOrigin + performance.now())}), 0));</script>"
    "</body></html>";

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  const char *body = page;
  if (g_strcmp0(path, "/drawn") == 0) {
    GInputStream *sent = webkit_uri_scheme_request_get_http_body(request);
    char at[64] = {0};
    gsize length = 0;
    if (sent != NULL) {
      g_input_stream_read_all(sent, at, sizeof at - 1, &length, NULL, NULL);
      g_object_unref(sent);
    }
    printf("ZEMO-E2E {\"done\":true,\"ok\":true,\"result\":{\"promptDrawnAt\":%s}}\n", length > 0 ? at : "0");
    fflush(stdout);
    body = "\"ok\"";
  }
  GInputStream *stream = g_memory_input_stream_new_from_data(g_strdup(body), -1, g_free);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
}

static void activate(GtkApplication *app, gpointer data) {
  (void)data;
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 800);
  GtkWidget *view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_window_present(GTK_WINDOW(window));
}

int main(void) {
  GtkApplication *app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  int status = g_application_run(G_APPLICATION(app), 0, NULL);
  g_object_unref(app);
  return status;
}
