// Whether the form loaders read the engine's own forms: from any open
// resource file, in the engine's byte order, rather than the structure's.
#pragma once

// True in a process's engine context, and while an engine dialog loads its
// form and methods (which may happen outside any process, at start-up).
bool LoadingEngineForms();

// Holds the engine's forms for the length of a dialog's loading.
class EngineFormsLoading {
public:
    EngineFormsLoading();
    ~EngineFormsLoading();
    EngineFormsLoading(const EngineFormsLoading&) = delete;
    EngineFormsLoading& operator=(const EngineFormsLoading&) = delete;

private:
    bool previous_;
};
