/* PassGetter: the askpass program of SFTP logins. ssh runs it with the
 * prompt as its one argument whenever it needs a password or a yes/no
 * about an unknown host key; it asks the running application over the Unix
 * socket named in PANEFLUX_ASKPASS_SOCKET and prints the answer for ssh.
 * It exits 1, printing nothing, when the application refuses or cannot be
 * reached, so ssh treats the question as cancelled.
 *
 * Wire form (big-endian): uint32 count + prompt bytes; the reply is one
 * byte (1 answered, 0 refused), uint32 count + answer bytes. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

enum { MAX_PROMPT = 4096, MAX_ANSWER = 65536 };

static int write_all(int fd, const void *buf, size_t n)
{
    const char *p = buf;
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

static int read_all(int fd, void *buf, size_t n)
{
    char *p = buf;
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        p += r;
        n -= (size_t)r;
    }
    return 0;
}

int main(int argc, char **argv)
{
    const char *path = getenv("PANEFLUX_ASKPASS_SOCKET");
    const char *prompt = argc > 1 ? argv[1] : "";
    size_t plen = strlen(prompt);
    if (!path || strlen(path) >= sizeof(((struct sockaddr_un *)0)->sun_path))
        return 1;
    if (plen > MAX_PROMPT)
        plen = MAX_PROMPT;

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 1;
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path);
    if (connect(fd, (struct sockaddr *)&addr, sizeof addr) != 0)
        return 1;

    uint32_t count = htonl((uint32_t)plen);
    if (write_all(fd, &count, 4) != 0 || write_all(fd, prompt, plen) != 0)
        return 1;
    unsigned char status = 0;
    if (read_all(fd, &status, 1) != 0 || read_all(fd, &count, 4) != 0)
        return 1;
    count = ntohl(count);
    if (status != 1 || count > MAX_ANSWER)
        return 1;
    char *answer = malloc((size_t)count + 1);
    if (!answer)
        return 1;
    int rc = read_all(fd, answer, count);
    close(fd);
    if (rc == 0) {
        answer[count] = '\n';
        rc = write_all(1, answer, (size_t)count + 1);
    }
    explicit_bzero(answer, (size_t)count + 1);
    free(answer);
    return rc == 0 ? 0 : 1;
}
