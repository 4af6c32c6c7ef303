#pragma once

// A window that may hold work the operator has not saved. The program's exit asks every such
// window first, before anything closes: one whose operator keeps the work keeps the program as
// it was.
class UnsavedWork {
public:
    // Asks the operator when there is unsaved work; true when there is none or he lets it go (the
    // window then closes without asking again).
    virtual bool mayDiscardUnsaved() = 0;

protected:
    ~UnsavedWork() = default;
};
