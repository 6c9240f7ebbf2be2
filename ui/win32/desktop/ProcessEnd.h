#pragma once

// How the player's process ends once its window is gone: at once, with exit code 0, without the DLLs'
// detach code. A sound driver whose thread is stuck in a call crashes (Wine) or deadlocks (the loader
// lock) when its DLL is unloaded under it; the player keeps nothing an orderly exit would have to write.
class ProcessEnd
{
public:
    // soundDeviceStuck: a thread of the player was left in a device call that does not return.
    [[noreturn]] static void now(bool soundDeviceStuck);

private:
    static bool underWineOnLinux();
};
