/*
 * Posted tasks run in order on one thread; Drain sends an empty task and waits for it.
 */
#include "camserver/de20/CameraTasks.h"

CameraTasks::CameraTasks() {
    thread_.Start([this] { queue_.Run(); });
}

void CameraTasks::Post(std::function<void()> task) {
    queue_.Post(std::move(task));
}

bool CameraTasks::Drain() {
    return queue_.Send([] {});
}

void CameraTasks::Stop() {
    queue_.Stop();
    thread_.Join();
}
