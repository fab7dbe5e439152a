/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The calls between the module's C++ side (the platform bridge, which
 * implements the platform interface for the kernel build) and the kernel
 * shim (C, the only code that includes kernel headers).
 *
 * Plain C types only, so that both languages read the same declarations.
 * kshim_* functions live in the shim and are called from C++; dhcp_snp_kb_*
 * functions live in the bridge and are called by the shim when the kernel
 * calls in (a frame, a device event, a timer, a proc file, a request).
 */
#ifndef DHCP_SNP_KSHIM_H
#define DHCP_SNP_KSHIM_H

#ifdef __cplusplus
#include <cstdarg>
extern "C" {
#else
#include <linux/stdarg.h>
#endif

/* Allocation requests: sleeping or not, zeroed, quiet on failure. */
#define KSHIM_GFP_SLEEP 0x1u
#define KSHIM_GFP_ZERO 0x2u
#define KSHIM_GFP_NOWARN 0x4u

void *kshim_kmalloc(unsigned long size, unsigned int flags);
void *kshim_krealloc(const void *p, unsigned long size, unsigned int flags);
void kshim_kfree(const void *p);
void *kshim_cache_create(const char *name, unsigned long size, unsigned long align,
                         void (*ctor)(void *));
void *kshim_cache_alloc(void *cache, unsigned int flags);
void kshim_cache_free(void *cache, void *obj);
void kshim_cache_destroy(void *cache);

/* Locks: lock points at storage of the kernel's spinlock_t or mutex. */
void kshim_spin_init(void *lock, const char *name);
void kshim_spin_lock_bh(void *lock);
void kshim_spin_unlock_bh(void *lock);
int kshim_spin_trylock_bh(void *lock);
void kshim_spin_assert_held(void *lock);
void kshim_mutex_init(void *lock, const char *name);
void kshim_mutex_lock(void *lock);
void kshim_mutex_unlock(void *lock);
int kshim_mutex_trylock(void *lock);
int kshim_mutex_is_locked(void *lock);
void kshim_mutex_assert_held(void *lock);
/* lockdep_is_held: 1 when the caller holds lock (always 1 without lock
 * debugging, where nothing asks). */
int kshim_spin_is_held(void *lock);
int kshim_mutex_is_held(void *lock);
/* Give the processor up while waiting in process context. */
void kshim_relax(void);

/*
 * Read-copy update on the kernel's own. head points at the module's
 * struct rcu_head, laid out as the kernel's (a link, then the callback),
 * which the shim checks; the callback gets that same pointer back.
 */
void kshim_rcu_read_lock(void);
void kshim_rcu_read_unlock(void);
void kshim_rcu_read_lock_bh(void);
void kshim_rcu_read_unlock_bh(void);
int kshim_rcu_read_lock_held(void);
/* A condition of rcu_dereference_protected at file:line that does not hold:
 * reported as the kernel's RCU lock checking reports it. */
void kshim_rcu_protected_suspicious(const char *file, int line);
void kshim_synchronize_rcu(void);
void kshim_call_rcu(void *head, void (*func)(void *head));
void kshim_rcu_barrier(void);

/* Timers: timer points at the module's struct timer_list, which is the
 * kernel's; the kernel calls fn with it. The expiry (expires before
 * kshim_add_timer) is a 32-bit tick, placed within 2^31 ticks of now. */
void kshim_timer_setup(void *timer, void (*fn)(void *timer), unsigned int flags);
void kshim_add_timer(void *timer);
int kshim_mod_timer(void *timer, unsigned int expires);
int kshim_del_timer(void *timer);
int kshim_del_timer_sync(void *timer);

/* User copies: bytes not copied. */
int kshim_access_ok(const void *addr, unsigned long n);
unsigned long kshim_copy_from_user(void *to, const void *from, unsigned long n);
unsigned long kshim_copy_to_user(void *to, const void *from, unsigned long n);
/* The kernel's simple_read_from_buffer: bytes copied, 0 or a negative errno. */
long kshim_simple_read_from_buffer(void *to, unsigned long count, long long *ppos, const void *from,
                                   unsigned long available);
/* The kernel's simple_write_to_buffer: bytes copied, 0 or a negative errno. */
long kshim_simple_write_to_buffer(void *to, unsigned long available, long long *ppos,
                                  const void *from, unsigned long count);

/* Text. */
int kshim_vsnprintf(char *buf, unsigned long size, const char *fmt, va_list args);
int kshim_isspace(int c);
int kshim_isdigit(int c);
int kshim_isxdigit(int c);
/* The kernel's strscpy and strscpy_pad: the length copied, or -E2BIG. */
long kshim_strscpy(char *dest, const char *src, unsigned long size);
long kshim_strscpy_pad(char *dest, const char *src, unsigned long size);
long kshim_simple_strtol(const char *cp, char **endp, unsigned int base);
unsigned long kshim_simple_strtoul(const char *cp, char **endp, unsigned int base);
int kshim_in4_pton(const char *src, int srclen, unsigned char *dst, int delim, const char **end);

/* Devices: kdev is a kernel net_device. */
struct kshim_dev_info {
	char name[16];          /* NUL-padded name */
	int ifindex;            /* interface index */
	unsigned short type;    /* hardware type */
	unsigned char addr_len; /* hardware address length */
	unsigned char addr[32]; /* hardware address */
	int wireless;           /* wireless extensions, or named by wireless_ports */
};
void kshim_dev_describe(void *kdev, struct kshim_dev_info *out);
/* The device called name in the initial namespace, with a reference, or NULL. */
void *kshim_dev_get_by_name(const char *name);
void kshim_dev_put(void *kdev);
/* 1 and out filled with its bridge when kdev is a bridge port, else 0. */
int kshim_dev_bridge(void *kdev, struct kshim_dev_info *out);

/* Device notifier: events of the initial namespace reach the bridge with
 * the kernel's event numbers (kernel_sizes.h gives the module the same). */
int kshim_notifier_register(void *cookie, void **handle);
void kshim_notifier_unregister(void *handle);
int dhcp_snp_kb_netdev_event(void *cookie, unsigned long event, void *kdev);

/* Frames at the bridge hook; for the hook, the receiving device's facts too
 * (read in place, wireless as found at the device's events). */
struct kshim_frame {
	unsigned char *head;           /* buffer start */
	unsigned char *data;           /* valid bytes start */
	unsigned int len;              /* all valid bytes, fragments included */
	unsigned int headlen;          /* valid bytes in the linear part */
	unsigned int end;              /* linear buffer size from head */
	unsigned char *mac;            /* Ethernet header, or NULL */
	unsigned char *network;        /* network header */
	unsigned short protocol;       /* EtherType, network order */
	unsigned char hook;            /* the hook point (hooks only) */
	unsigned char pf;              /* its protocol family (hooks only) */
	void *dev;                     /* receiving device */
	const char *dev_name;          /* its NUL-padded name, 16 bytes */
	const unsigned char *dev_addr; /* its hardware address, 32 bytes */
	int ifindex;                   /* its interface index */
	unsigned short dev_type;       /* its hardware type */
	unsigned char addr_len;        /* its hardware address length */
	unsigned char wireless;        /* 1: as kshim_dev_info's wireless */
};
/* The kernel's nf_register_net_hook and nf_unregister_net_hook in the initial
 * namespace for the module's hook record cookie, whose numbers are the
 * kernel's (kernel_sizes.h). */
int kshim_hook_register(void *cookie, int pf, unsigned int hooknum, int priority);
void kshim_hook_unregister(void *cookie);
unsigned int dhcp_snp_kb_hook(void *cookie, void *kskb, const struct kshim_frame *frame);
/* Copy len bytes from offset (from data on, pages included); 0 or -EFAULT. */
int kshim_skb_copy_bits(void *kskb, int offset, void *to, int len);

/* Netlink message buffers. */
void *kshim_nlskb_alloc(unsigned int size, unsigned int flags);
void kshim_nlskb_free(void *kskb);
void kshim_nlskb_info(void *kskb, struct kshim_frame *out);
unsigned char *kshim_nlskb_put(void *kskb, unsigned int len);
int kshim_nla_put(void *kskb, int type, int len, const void *data);
void *kshim_genlmsg_put(void *kskb, unsigned int portid, unsigned int seq, int flags,
                        unsigned char cmd);
void kshim_genlmsg_end(void *kskb, void *hdr);
/* The family's multicast groups, by index. */
#define KSHIM_GENL_GROUP_EVENTS 0 /* "events" */
#define KSHIM_GENL_GROUP_DROPS 1  /* "drops" */
/* Both consume kskb. */
int kshim_genl_multicast(void *kskb, unsigned int group, unsigned int flags);
int kshim_genl_has_listeners(unsigned int group);
int kshim_genl_unicast(void *kskb, unsigned int portid);

/* The generic netlink family: one per module, registered by name, with the
 * multicast groups "events" and "drops"; the kernel assigns their ids. */
struct kshim_genl_op {
	unsigned char cmd;   /* command */
	unsigned char admin; /* needs CAP_NET_ADMIN */
};
int kshim_genl_register(const char *name, unsigned int version, unsigned int maxattr,
                        const struct kshim_genl_op *ops, int n_ops);
void kshim_genl_unregister(void);
int dhcp_snp_kb_genl_doit(unsigned char cmd, void *kskb, unsigned int portid, unsigned int seq,
                          const void *nlh, void *genlh);

/* proc files: parent NULL is the proc root. ops_mask says which operations
 * the module's file has; seq says that they are the sequence-file ones. */
#define KSHIM_PROC_OPEN 0x1u
#define KSHIM_PROC_READ 0x2u
#define KSHIM_PROC_WRITE 0x4u
#define KSHIM_PROC_LSEEK 0x8u
#define KSHIM_PROC_RELEASE 0x10u
void *kshim_proc_mkdir(const char *name, void *parent);
void *kshim_proc_create(const char *name, unsigned short mode, void *parent, void *cookie,
                        unsigned int ops_mask, int seq);
void kshim_proc_remove(const char *name, void *parent);
/* A sequence file on kfile whose callbacks get view; with psize zeroed bytes
 * of the opener's own in *priv (NULL when psize is 0), freed on release. */
int kshim_seq_open(void *kfile, void *view, int psize, void **priv);
long kshim_seq_read(void *kfile, char *ubuf, unsigned long size, long long *ppos);
long long kshim_seq_lseek(void *kfile, long long offset, int whence);
int kshim_seq_release(void *kinode, void *kfile);
int kshim_seq_vprintf(void *kseq, const char *fmt, va_list args);
/* Per open file: the bridge's view of it, made at open, freed at release. */
void *dhcp_snp_kb_file_open(void *cookie, void *kinode, void *kfile, int *err);
long dhcp_snp_kb_file_read(void *view, char *ubuf, unsigned long n, long long *ppos);
long dhcp_snp_kb_file_write(void *view, const char *ubuf, unsigned long n, long long *ppos);
long long dhcp_snp_kb_file_lseek(void *view, long long offset, int whence);
int dhcp_snp_kb_file_release(void *view);
void *dhcp_snp_kb_seq_start(void *view, void *kseq, long long *pos);
void *dhcp_snp_kb_seq_next(void *view, void *v, long long *pos);
void dhcp_snp_kb_seq_stop(void *view, void *v);
int dhcp_snp_kb_seq_show(void *view, void *v);

/* The module's own entry points (C++). */
int dhcp_snp_kb_init(void);
void dhcp_snp_kb_exit(void);

#ifdef __cplusplus
}
#endif

#endif /* DHCP_SNP_KSHIM_H */
