/*
 * Keeps two atomic counters and permits unloading only while both are zero.
 */
#include "bootlib/module_lifetime.h"

#include <atomic>

namespace castorel::module_lifetime {
namespace {
std::atomic<long> liveObjects{0};
// Class factory references are counted here too, along with LockServer calls.
std::atomic<long> serverLocks{0};
}  // namespace

void ObjectCreated() { ++liveObjects; }
void ObjectDestroyed() { --liveObjects; }
void Lock() { ++serverLocks; }
void Unlock() { --serverLocks; }
bool CanUnload() { return liveObjects == 0 && serverLocks == 0; }

}  // namespace castorel::module_lifetime
