/* Preloaded into a bench program (LD_PRELOAD), it counts the sizes of the
 * EVP_DigestUpdate calls the program makes and, at exit, writes one line per
 * size to the file named by OSTREL_DIGEST_SIZES: "SIZE CALLS". The comparison
 * scripts measure the SHA-256 floor with the block size our hashing passes
 * per call, so the floor follows the code instead of a guess. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef int (*update_fn)(EVP_MD_CTX*, const void*, size_t);

enum { kSlots = 256 };
static struct {
  size_t size;
  unsigned long calls;
} slots[kSlots];
static int used;
static unsigned long dropped;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static void record(size_t size) {
  pthread_mutex_lock(&lock);
  int i = 0;
  while (i < used && slots[i].size != size) ++i;
  if (i == used && used < kSlots) slots[used++].size = size;
  if (i < used) {
    ++slots[i].calls;
  } else {
    ++dropped;
  }
  pthread_mutex_unlock(&lock);
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
  static update_fn next;
  if (next == NULL) next = (update_fn)dlsym(RTLD_NEXT, "EVP_DigestUpdate");
  if (next == NULL) abort();
  record(count);
  return next(ctx, data, count);
}

__attribute__((destructor)) static void write_sizes(void) {
  const char* path = getenv("OSTREL_DIGEST_SIZES");
  if (path == NULL) return;
  FILE* out = fopen(path, "w");
  if (out == NULL) return;
  pthread_mutex_lock(&lock);
  for (int i = 0; i < used; ++i) fprintf(out, "%zu %lu\n", slots[i].size, slots[i].calls);
  /* Sizes beyond the table would make the answer a guess: say so. */
  if (dropped > 0) fprintf(out, "dropped %lu\n", dropped);
  pthread_mutex_unlock(&lock);
  fclose(out);
}
