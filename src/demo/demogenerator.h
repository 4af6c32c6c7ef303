#pragma once

#include "common/period.h"
#include "context/appcontext.h"
#include "context/prompter.h"

// A believable office for trying the program: address books, areas, users of every rights level
// and subscribers with residents, areas, tariffs and benefit holders. The same seed gives the
// same database.
struct DemoOptions {
    int subscribers = 2000;
    quint32 seed = 1;
    int months = 12; // of history lived through before the current period (generateHistory)
    bool meters = true; // cold water billed by meters, with their readings
};

// The demo users: name, password, rights level.
struct DemoUser {
    const char* name;
    const char* password;
    int rights;
};
inline constexpr DemoUser DemoUsers[] = {
    {"Администратор", "3333", 3},
    {"Главный оператор", "2222", 2},
    {"Старший оператор", "1111", 1},
    {"Оператор", "0000", 0},
};

// Fills a database made by Schema (with its per-service tables) in one transaction. Cold water is
// billed by meters: most subscribers have one (some two, a few past their verification), with a
// year of readings before the current period — some months missing, a few subscribers silent for
// months — and the service's norm.
void generateDemo(AppContext& app, const DemoOptions& options, Progress* progress = nullptr);

// The demo's readings that count for a month, dated from the 26th to the 28th of the month
// before: each working meter's last reading plus its residents' usual use, skipping `missing`
// percent of the meters and the silent subscribers' months.
void demoReadings(Connection& db, Period month, quint32 seed, int missing);
