/* Baseline for startup.sh: the least a WebKitGTK window needs to show a page from a custom scheme and
 * hear from it once. The page fetches bench://localhost/first as soon as it runs, like the host's
 * first command. */
#include <gtk/gtk.h>
#include <webkit/webkit.h>
#include <stdio.h>
#include <sys/time.h>

static const char *page =
    "<!doctype html><html><head><meta charset='utf-8'><title>baseline</title></head><body><p>baseline</p>"
    "<script>fetch('bench://localhost/first', {method: 'POST', body: '{}'});</script></body></html>";

static double now(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return tv.tv_sec + tv.tv_usec / 1e6;
}

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  const char *body = page;
  if (g_strcmp0(path, "/first") == 0) {
    fprintf(stderr, "[debug %.6f] command first\n", now());
    body = "\"ok\"";
  }
  GInputStream *stream = g_memory_input_stream_new_from_data(g_strdup(body), -1, g_free);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
}

static void loaded(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) fprintf(stderr, "[debug %.6f] page loaded\n", now());
}

static void activate(GtkApplication *app, gpointer data) {
  (void)data;
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 800);
  GtkWidget *view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), NULL);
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
