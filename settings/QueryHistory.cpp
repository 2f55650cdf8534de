// The query bar's history in the settings.
#include <algorithm>

#include "settings/Settings.h"

// Moves a query to the front, erasing its old copy before trimming, so repeating a query pushes no
// other one out.
void RememberQuery(std::vector<std::string>& history, const std::string& query)
{
    if (query.empty())
        return;
    history.erase(std::remove(history.begin(), history.end(), query), history.end());
    history.insert(history.begin(), query);
    if (history.size() > MaxQueryHistory)
        history.resize(MaxQueryHistory);
}
