// Start-up and shutdown of the whole module, and the state they own.
#pragma once

#include "platform/platform.h"

#define DHCP_SNP_PROC_DIR "dhcp_snp"
#define DHCP_SNP_PROC_MODE 0644 // owner reads and writes, everyone reads
#define DHCP_SNP_CACHE_NAME "dhcp_snp_cache"
#define DHCP_SNP_FIRST_TIMER_TICKS 5000 // 20 s after load

extern int dhcp_snp_proc_created;                // 1 once the directory and all ten files exist
extern int dhcp_snp_notifier_reg;                // 1 while the device notifier is registered
extern int dhcp_snp_hook_has_reg;                // 1 while the bridge hook is registered
extern struct kmem_cache *dhcp_snp_cachep;       // cache of binding entries, or null
extern struct timer_list *dhcp_snp_aging_timer;  // binding aging, or null
extern struct timer_list *dhcp_snp_join_timer;   // deferred joins, or null
extern struct timer_list *dhcp_snp_server_timer; // server aging, or null
extern struct proc_dir_entry *dhcp_snp_proc_dir; // /proc/dhcp_snp, or null

int init_module(void);
void cleanup_module(void);
// Release everything that exists, whatever stage start-up reached.
void dhcp_snp_exit(void);

// Set the switch defaults and register the hook; 0 or -1.
int dhcp_snp_proc_init(void);
const struct nf_hook_ops *dhcp_snp_get_hook(void);
void dhcp_snp_spin_lock_init(void);
// Create the eight list and switch files under dir; 0 or -1.
int dhcp_snp_proc_file_init(struct proc_dir_entry *dir);
// Remove all ten files by name, then the directory.
void dhcp_snp_proc_file_remove_all(struct proc_dir_entry *dir);
