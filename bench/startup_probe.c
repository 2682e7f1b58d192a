/* Milestones of a start, for the start-up benchmark's breakdown: loaded with LD_PRELOAD into a
 * program and every process it starts, it appends "<CLOCK_MONOTONIC ns> <pid> <program>
 * <milestone>" to the file named by STARTUP_PROBE_LOG. Milestones: "main" (the libraries are
 * loaded, relocated and initialised; the program's own initialisers and main follow), the
 * return of gtk_init, of the web context's creation (webkit_web_view_new's return for a
 * program that takes the default context), the first load of a URL, the first toplevel shown.
 * Each is noted once per process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void note(const char* milestone) {
  const char* log = getenv("STARTUP_PROBE_LOG");
  if (log == NULL) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char program[256] = "?";
  ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
  if (n > 0) program[n] = '\0';
  const char* base = strrchr(program, '/');
  char line[512];
  int len = snprintf(line, sizeof line, "%lld %d %s %s\n",
                     (long long)now.tv_sec * 1000000000LL + now.tv_nsec, (int)getpid(),
                     base != NULL ? base + 1 : program, milestone);
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  /* A line that cannot be written is missing from the breakdown; nothing else to do. */
  ssize_t written = write(fd, line, (size_t)len);
  (void)written;
  close(fd);
}

#define ONCE(milestone) \
  do {                  \
    static int done;    \
    if (!done) {        \
      done = 1;         \
      note(milestone);  \
    }                   \
  } while (0)

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

typedef int (*main_fn)(int, char**, char**);
int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
  note("main");
  int (*real)(main_fn, int, char**, void (*)(void), void (*)(void), void (*)(void), void*) =
      dlsym(RTLD_NEXT, "__libc_start_main");
  return real(main, argc, argv, init, fini, rtld_fini, stack_end);
}

gboolean gtk_init_check(int* argc, char*** argv) {
  gboolean ok = REAL(gtk_init_check)(argc, argv);
  ONCE("gtk_init");
  return ok;
}

void gtk_init(int* argc, char*** argv) {
  REAL(gtk_init)(argc, argv);
  ONCE("gtk_init");
}

/* Declared here so the probe needs no WebKit headers. */
void* webkit_web_context_new_with_website_data_manager(void* manager);
void* webkit_web_context_new_with_website_data_manager(void* manager) {
  void* context = REAL(webkit_web_context_new_with_website_data_manager)(manager);
  ONCE("web context");
  return context;
}

GtkWidget* webkit_web_view_new(void);
GtkWidget* webkit_web_view_new(void) {
  GtkWidget* view = REAL(webkit_web_view_new)();
  ONCE("web context");
  return view;
}

void webkit_web_view_load_uri(void* view, const char* uri);
void webkit_web_view_load_uri(void* view, const char* uri) {
  ONCE("first load");
  REAL(webkit_web_view_load_uri)(view, uri);
}

static void shown(GtkWidget* widget) {
  if (GTK_IS_WINDOW(widget) && gtk_widget_is_toplevel(widget)) ONCE("window shown");
}

void gtk_widget_show(GtkWidget* widget) {
  REAL(gtk_widget_show)(widget);
  shown(widget);
}

void gtk_widget_show_all(GtkWidget* widget) {
  REAL(gtk_widget_show_all)(widget);
  shown(widget);
}
