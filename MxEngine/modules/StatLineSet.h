// Statistic set of one source slot and one aura group, and the aura statistic block of one half of it.
// Placeholder: the sets' contents are built with the statistic sets and aura statistics; until then a set
// holds nothing.
#pragma once

struct AuraStatBlock {};

struct StatLineSet {};
