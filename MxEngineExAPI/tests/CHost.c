/* A host program in C over the shipped library: the answers for a null object, Start and Stop twice,
 * variables by id and tag, and one OnNewVar callback for every put. Exits 0 when every check holds. */
#include <stdatomic.h>
#include <stdio.h>
#include <time.h>
#include <wchar.h>

#include "MxEngineExAPI/MxEngineExAPI.h"

/* Counts failed checks instead of ending at the first, so one run reports each of them; main turns
   the count into the exit code. */
static int failures = 0;

/* The do/while shell makes the macro one statement, so it can stand in an if without braces. The
   condition is evaluated once, which lets calls with effects, such as MxAPI_Start, stand inside
   it. */
#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #condition);                    \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

/* Atomic because the callback adds to it while main polls it. */
static atomic_int puts102 = 0;

static void OnNewVar(CMxEngineExAPIc* object, int id, int index) {
    (void)object;
    (void)index;
    /* Other variables are put later as well; counting only 102 keeps their events out of the final
       comparison with 5. */
    if (id == 102)
        atomic_fetch_add(&puts102, 1);
}

/* Waits (at most 5 s) until n events of variable 102 have come. */
static void WaitForEvents(int n) {
    /* 1,000,000 ns are 1 ms, so 5000 rounds make about 5 s. Running out of time is not reported
       here: the CHECK after the call finds the count too small. */
    const struct timespec step = {0, 1000000};
    for (int i = 0; i < 5000 && atomic_load(&puts102) < n; ++i)
        nanosleep(&step, NULL);
}

int main(void) {
    wchar_t buffer[16] = L"x";
    /* Both start at a value the library has no reason to write, so an untouched output can be told
       from one set to 0 or 1. */
    int enabled = 5;
    int checked = 5;
    CHECK(MxAPI_Start(NULL) == -1);
    CHECK(MxAPI_SetBasePath(NULL, L"/tmp") == 1);
    CHECK(MxAPI_GetBasePath(NULL, buffer, 16) == -1);
    CHECK(MxAPI_IsSessionStarted(NULL) == -1);
    CHECK(MxAPI_OpenDocument(NULL, L"camera") == -1);
    CHECK(MxAPI_GetVarF(NULL, 3, 0, 1) == 0.0f);
    CHECK(MxAPI_GetVarIt(NULL, L"MX_VAR_SIZE", 0, 1) == 0);
    CHECK(MxAPI_GetVarS(NULL, 3, 0, 1) == NULL);
    CHECK(MxAPI_Id2Tag(NULL, 3) == NULL);
    CHECK(MxAPI_Tag2Id(NULL, L"MX_VAR_SIZE") == 0);
    CHECK(MxAPI_GetConfigBase() == NULL);
    MxAPI_menuStatus(NULL, 44364, &enabled, &checked);
    CHECK(enabled == 5 && checked == 5);
    MxAPI_Stop(NULL);
    MxAPI_DeleteObject(NULL);

    CMxEngineExAPIc* object = MxAPI_CreateObject();
    CHECK(object != NULL);
    MxAPI_SetCallback_OnNewVar(object, OnNewVar);
    CHECK(MxAPI_Start(object) == 0);
    CHECK(MxAPI_Start(object) == 0);
    CHECK(MxAPI_Tag2Id(object, L"MX_VAR_SIZE") == 3);
    CHECK(wcscmp(MxAPI_Id2Tag(object, 3), L"MX_VAR_SIZE") == 0);
    /* Each put waits for its own event before the next one, so in round 3 the value is 103 and the
       count has to be exactly 3; a lost event shows in its round, an extra one at the latest in a
       later check. */
    for (int i = 1; i <= 5; ++i) {
        MxAPI_PutVarI(object, 100 + i, 102, 0, 1);
        WaitForEvents(i);
        CHECK(atomic_load(&puts102) == i);
    }
    CHECK(MxAPI_GetVarI(object, 102, 0, 1) == 105);
    MxAPI_PutVarIt(object, 9, L"MX_VAR_NFRAME_OUTF", 0, 1);
    CHECK(MxAPI_GetVarIt(object, L"MX_VAR_NFRAME_OUTF", 0, 1) == 9);
    /* 1.5 has an exact binary form, so comparing with == is sound here. */
    MxAPI_PutVarF(object, 1.5f, 40301, 0, 1);
    CHECK(MxAPI_GetVarF(object, 40301, 0, 1) == 1.5f);
    MxAPI_PutVarS(object, L"Pforte", 40302, 0, 1);
    const wchar_t* text = MxAPI_GetVarS(object, 40302, 0, 1);
    CHECK(text != NULL && wcscmp(text, L"Pforte") == 0);
    MxAPI_Stop(object);
    MxAPI_Stop(object);
    /* The same tag gave 3 while the instance ran; 0 shows that the instance is gone, not only its
       threads. */
    CHECK(MxAPI_Tag2Id(object, L"MX_VAR_SIZE") == 0);
    CHECK(atomic_load(&puts102) == 5);
    MxAPI_DeleteObject(object);
    if (failures == 0)
        printf("every check holds\n");
    return failures == 0 ? 0 : 1;
}
