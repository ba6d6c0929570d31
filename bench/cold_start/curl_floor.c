/* The floor of the cold-start benchmark: a bare C program linked to libcurl
 * that makes the same 62 requests as a cold start of corvinet synchronising
 * 20 stale zones (1 address check, 1 logon, then per zone a read, an update
 * and a read-back) on one reused handle with cookies on, and exits. No page
 * is looked at: only the network part and loading libcurl.
 *
 *   curl_floor CHECK_HOST SERVICE_HOST USER PASSWORD ADDRESS ZONE...
 *
 * Hosts are host:port; the user, password, address and zones go into the
 * addresses as they are (the benchmark's are plain letters and digits). */
#include <curl/curl.h>
#include <stdio.h>
#include <string.h>

/* The update form's fixed "sval" parameter, as the program sends it. */
#define UPDATE_SVAL "%EF%C2%CE%CF%D7%C9%D4%D8"

static size_t Discard(char* data, size_t size, size_t count, void* unused)
{
    (void)data;
    (void)unused;
    return size * count;
}

static int Get(CURL* curl, const char* url)
{
    curl_easy_setopt(curl, CURLOPT_URL, url);
    long code = 0;
    if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK
        || code != 200) {
        fprintf(stderr, "curl_floor: %s failed (HTTP %ld)\n", url, code);
        return 0;
    }
    return 1;
}

int main(int argc, char* argv[])
{
    if (argc < 7) {
        fprintf(stderr, "usage: curl_floor CHECK_HOST SERVICE_HOST USER PASSWORD ADDRESS ZONE...\n");
        return 2;
    }
    const char* check = argv[1];
    const char* service = argv[2];
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);

    char url[2048];
    int ok = 1;
    snprintf(url, sizeof url, "http://%s/index.php", check);
    ok = ok && Get(curl, url);
    snprintf(url, sizeof url, "http://%s/logon.php?user=%s&pwd=%s", service, argv[3], argv[4]);
    ok = ok && Get(curl, url);
    for (int i = 6; ok && i < argc; ++i) {
        snprintf(url, sizeof url, "http://%s/edit.php?zone=%s", service, argv[i]);
        ok = ok && Get(curl, url);
        snprintf(url, sizeof url, "http://%s/edit.php?f1=&f2=A&f3=&f4=%s&sval=%s&zone=%s&lnum=3&updatezone=1", service,
                 argv[5], UPDATE_SVAL, argv[i]);
        ok = ok && Get(curl, url);
        snprintf(url, sizeof url, "http://%s/edit.php?zone=%s", service, argv[i]);
        ok = ok && Get(curl, url);
    }
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    return ok ? 0 : 1;
}
