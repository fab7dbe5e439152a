/*
 * /init of the MIPS guest (scripts/mips-kernel boot): a static program, as
 * the guest has no shell. It loads dhcp_snp.ko, checks its ten control
 * files and their modes, writes and reads back a switch, unloads the module
 * and checks that the files are gone and that the shim reported nothing left
 * allocated; then powers the board off. One line per check; the last line
 * is "mips guest: pass" or "mips guest: fail".
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define PROC_DIR "/proc/dhcp_snp"

static int failed;

static void check(int ok, const char *what)
{
	printf("  %s: %s\n", ok ? "ok" : "FAILED", what);
	if (!ok)
		failed = 1;
}

static int count_files(int *modes_ok)
{
	DIR *d = opendir(PROC_DIR);
	struct dirent *e;
	int n = 0;

	*modes_ok = 1;
	if (!d)
		return -1;
	while ((e = readdir(d))) {
		char path[300];
		struct stat st;

		if (e->d_name[0] == '.')
			continue;
		snprintf(path, sizeof(path), PROC_DIR "/%s", e->d_name);
		if (stat(path, &st) != 0) {
			*modes_ok = 0;
			continue;
		}
		printf("    %s %03o\n", e->d_name, (unsigned)(st.st_mode & 0777));
		if ((st.st_mode & 0777) != 0644) /* the mode the module gives every file */
			*modes_ok = 0;
		n++;
	}
	closedir(d);
	return n;
}

static int write_file(const char *name, const char *text)
{
	int fd = open(name, O_WRONLY);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = write(fd, text, strlen(text));
	close(fd);
	return n == (ssize_t)strlen(text) ? 0 : -1;
}

static int read_file(const char *name, char *buf, size_t size)
{
	int fd = open(name, O_RDONLY);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = read(fd, buf, size - 1);
	close(fd);
	if (n < 0)
		return -1;
	buf[n] = '\0';
	return 0;
}

int main(void)
{
	static char log[1 << 16];
	char text[64];
	int fd, n, modes_ok, len;

	mount("proc", "/proc", "proc", 0, NULL);
	mount("sysfs", "/sys", "sysfs", 0, NULL);
	printf("=== mips guest start\n");

	fd = open("/dhcp_snp.ko", O_RDONLY);
	check(fd >= 0 && syscall(SYS_finit_module, fd, "", 0) == 0, "load dhcp_snp.ko");
	n = count_files(&modes_ok);
	check(n == 10, "ten files under " PROC_DIR);
	check(modes_ok, "their modes");
	check(write_file(PROC_DIR "/dhcp_snp_arp_check", "1\n") == 0, "write dhcp_snp_arp_check");
	check(read_file(PROC_DIR "/dhcp_snp_arp_check", text, sizeof(text)) == 0 &&
	          strcmp(text, "1\n") == 0,
	      "read it back");
	/* A static binding: its address parsed and printed in network order. */
	check(write_file(PROC_DIR "/dhcp_snp_static_ipmac", "00:1a:2b:3c:4d:5e 192.168.1.10\n") ==
	          0,
	      "write a static binding");
	check(read_file(PROC_DIR "/dhcp_snp_static_ipmac", text, sizeof(text)) == 0 &&
	          strcmp(text, "00:1a:2b:3c:4d:5e     192.168.1.10\n") == 0,
	      "dhcp_snp_static_ipmac lists it");
	check(read_file(PROC_DIR "/dhcp_snp_table", log, sizeof(log)) == 0 &&
	          strstr(log, "\n00:1a:2b:3c:4d:5e   192.168.1.10 ") != NULL,
	      "dhcp_snp_table lists it");
	check(syscall(SYS_delete_module, "dhcp_snp", O_NONBLOCK) == 0, "unload");
	check(access(PROC_DIR, F_OK) != 0, PROC_DIR " gone");

	len = klogctl(3 /* SYSLOG_ACTION_READ_ALL */, log, sizeof(log) - 1);
	if (len < 0)
		len = 0;
	log[len] = '\0';
	check(strstr(log, "dhcp_snp: unloaded, 0 allocations left") != NULL,
	      "nothing left allocated");
	check(strstr(log, "WARNING:") == NULL && strstr(log, "BUG:") == NULL, "no kernel warning");

	printf("=== mips guest end\nmips guest: %s\n", failed ? "fail" : "pass");
	fflush(stdout);
	sync();
	reboot(RB_POWER_OFF);
	return 0;
}
