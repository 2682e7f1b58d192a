/* Test machinery, preloaded into the shell by an update case: a file system that cannot
 * exchange two folders (renameat2 with RENAME_EXCHANGE fails with EINVAL), and a crash right
 * after the first of the two moves that replace it: the process is killed as soon as a rename
 * of the folder named by TOVINA_TEST_KILL_AFTER_MOVING has succeeded. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void kill_if_watched(const char* from) {
  const char* watched = getenv("TOVINA_TEST_KILL_AFTER_MOVING");
  if (watched && *watched && strcmp(from, watched) == 0) kill(getpid(), SIGKILL);
}

int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned int flags) {
  if (flags & RENAME_EXCHANGE) {
    errno = EINVAL;
    return -1;
  }
  int (*real)(int, const char*, int, const char*, unsigned int) =
      (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  int r = real(olddirfd, from, newdirfd, to, flags);
  if (r == 0) kill_if_watched(from);
  return r;
}

int rename(const char* from, const char* to) {
  int (*real)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  int r = real(from, to);
  if (r == 0) kill_if_watched(from);
  return r;
}
