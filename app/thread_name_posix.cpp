/*
 * Names the calling thread through pthread_setname_np, ignoring its result.
 */
#include <pthread.h>

#include "app/thread_name.h"

namespace velmora {

void SetThreadName(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace velmora
