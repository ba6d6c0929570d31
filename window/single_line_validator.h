#pragma once
// A single-line box takes only the first line of what is pasted or dropped
// into it, as the platform's single-line edit always has: a line end in a
// value would start a line of its own in config.ini.

#include <QValidator>

class SingleLineValidator : public QValidator {
public:
    // What the box refuses besides a line break: the edit does not take place.
    enum class Refuses {
        Nothing,  // the numbers: blanks and tabs around them are their fields' to judge
        Controls, // any other control character, for a text stored sealed
        // also "<" and ">", for a text stored as typed: config.ini would read
        // a tag in it
        ControlsAndTagMarks,
    };

    explicit SingleLineValidator(Refuses refuses, QObject* parent = nullptr) : QValidator(parent), m_refuses(refuses) {}

    State validate(QString& input, int& pos) const override;

private:
    Refuses m_refuses;
};
