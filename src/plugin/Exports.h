#pragma once
// The plug-in's boundary with its host. Texts are UTF-8; the two description functions hand
// out a UTF-16 text that the library owns.

#ifdef __cplusplus
extern "C" {
#endif

void Description(const char16_t** out);
void Category(const char16_t** out);
int SelectIcon(void);
int CategoryIcon(void);
// owner: the host's QObject that owns the screen; it is released with it.
void CallProc(const char* caption, void* owner, int idPlugin, int reserved, const char* database, const char* user,
              const char* password, const char* reserved2);
// Tells the plug-in the folder of the host executable (dbconfig.ini, ZEBError.log).
void SetHostFolder(const char* folder);

// Exported by the host: the plug-in calls it with its id when the screen opens.
typedef void (*SetLibOpenFn)(int id);

#ifdef __cplusplus
}
#endif
