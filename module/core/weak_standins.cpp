// Temporary weak stand-ins so that each subsystem links before all exist.
// Removed once every subsystem defines its symbols.
#include "binding/dhcp_snp_aging.h"
#include "binding/dhcp_snp_binding.h"
#include "binding/dhcp_snp_table_list.h"
#include "core/dhcp_snp_entry.h"
#include "core/dhcp_snp_main.h"
#include "inspect/dhcp_snp_dhcp.h"
#include "inspect/dhcp_snp_hook.h"
#include "inspect/dhcp_snp_server.h"
#include "intf/dhcp_snp_intf.h"
#include "intf/dhcp_snp_join.h"
#include "intf/dhcp_snp_netdev.h"
#include "netlink/dhcp_snp_dump.h"
#include "netlink/dhcp_snp_netlink.h"
#include "procfs/dhcp_snp_list_files.h"
#include "procfs/dhcp_snp_static_files.h"
#include "procfs/dhcp_snp_switch_files.h"
#include "procfs/dhcp_snp_write_parse.h"
#include "trust/dhcp_snp_trust.h"
#include "trust/dhcp_snp_trust_files.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Defines functions that do nothing and objects that are zero-filled, the module record excepted,
// all as weak symbols. At link time an ordinary definition of the same symbol in another object
// wins over the weak one without a clash, whatever the order of the objects. A linker does not
// pull a member out of a static archive merely to replace a weak definition, so overriding code
// has to be linked as an object. No function here calls another or touches the objects. W comes
// after the includes, so it cannot replace a W inside a header.
#define W __attribute__((weak))
// The one object here with a non-zero initial value: the string goes to the first member, and
// aggregate initialization zeroes whatever members follow it.
struct module __attribute__((weak)) __this_module = {"dhcp_snooping"};
// Kernel timers fire once unless they are armed again, and this body does not re-arm, so a timer
// that runs it stops after one expiry.
W void dhcp_snp_aging_timer_handler(unsigned long data) {}
// Static storage leaves both links of every bucket null. That is not an empty kernel list, whose
// head points to itself, so each bucket needs INIT_LIST_HEAD before anything walks it or adds to
// it.
W struct list_head dhcp_snp_hash[DHCP_SNP_HASH_SIZE];
// The packet path holds this with spin_lock_bh from dhcp_snp_anti_attack_find until it has copied
// what it needs from the entry found; the entry's fields must not be relied on after the unlock.
W spinlock_t hash_lock;
W s32 dhcp_snp_dyn_num;
// While this is 0, dhcp_snp_address_wanted in the hook is false, so frames from wired ports skip
// address learning without a lookup.
W s32 g_ip_zero_num;
// 0 says that no binding was stored. For an unknown sender on an IP-checked wireless port,
// dhcp_snp_ip_traffic turns that answer into DHCP_SNP_DROP_UNBOUND.
W int dhcp_snp_anti_attack_insert(struct dhcp_snp_entry *key) { return 0; }
W void dhcp_snp_anti_attack_update(struct dhcp_snp_entry *key) {}
W void dhcp_snp_anti_attack_del_ipmac(struct dhcp_snp_entry *key) {}
W void dhcp_snp_anti_attack_del_all(u16 type) {}
// Null means no binding: dhcp_snp_walk_keep_port then leaves the key on the port the ACK came in
// on, and dhcp_snp_learn_address gives up without an update.
W struct dhcp_snp_entry *dhcp_snp_anti_attack_find(const struct dhcp_snp_entry *key) { return nullptr; }
W int dhcp_snp_anti_attack_match(const struct dhcp_snp_entry *key) { return 0; }
W int dhcp_snp_seq_bucket;
// A const object at namespace scope has internal linkage in C++, and a weak symbol must be
// external, hence the extern. With the initializer this is still a definition, and its empty
// braces leave every handler null, so the functions below are not wired to it.
W extern const struct file_operations dhcp_snp_proc_fops_table = {};
W extern const struct seq_operations dhcp_snp_seq_ops = {};
W int dhcp_snp_table_open(struct inode *inode, struct file *file) { return 0; }
// A null from the start step tells the seq_file code that the sequence is over, so the listing
// comes out empty and the show step is not called.
W void *dhcp_snp_seq_start(struct seq_file *m, loff_t *pos) { return nullptr; }
W void *dhcp_snp_seq_next(struct seq_file *m, void *v, loff_t *pos) { return nullptr; }
W int dhcp_snp_seq_show(struct seq_file *m, void *v) { return 0; }
W void dhcp_snp_seq_stop(struct seq_file *m, void *v) {}
W void *dhcp_snp_seq_advance(struct list_head *link) { return nullptr; }
W void dhcp_snp_push_dhcp_data(struct dhcp_snp_entry *entry, u32 ip, u32 ifindex, const char *dev_name, u16 type, u32 expires, const u8 *mac) {}
W int maccmp(const u8 *a, const u8 *b) { return 0; }
W int dhcp_snp_proc_created;
W int dhcp_snp_notifier_reg;
W int dhcp_snp_hook_has_reg;
W struct kmem_cache *dhcp_snp_cachep;
W struct timer_list *dhcp_snp_aging_timer;
W struct timer_list *dhcp_snp_join_timer;
W struct timer_list *dhcp_snp_server_timer;
W struct proc_dir_entry *dhcp_snp_proc_dir;
// The module loader takes 0 as success and keeps the module loaded; a negative value would make
// the load fail.
W int init_module(void) { return 0; }
W void cleanup_module(void) {}
W void dhcp_snp_exit(void) {}
W int dhcp_snp_proc_init(void) { return 0; }
W const struct nf_hook_ops *dhcp_snp_get_hook(void) { return nullptr; }
W void dhcp_snp_spin_lock_init(void) {}
W int dhcp_snp_proc_file_init(struct proc_dir_entry *dir) { return 0; }
W void dhcp_snp_proc_file_remove_all(struct proc_dir_entry *dir) {}
W int dhcp_snp_dhcp_rcv(const struct udphdr *udph, unsigned int avail, const struct net_device *dev, const struct iphdr *iph) { return 0; }
// Gives way to the definition in dhcp_snp_dhcp.cpp, which multiplies by HZ in 64 bits and caps the
// result at 0x7FFFFFFF. With HZ at 250, a lease of 86400 s is halved to 43200 s and gives 10800000
// ticks. This body's 0 would make an ACK's expiry equal to the current tick.
W u32 dhcp_snp_secs_to_ticks(u32 secs) { return 0; }
W unsigned int dhcp_snp_hook_func(unsigned int hooknum, struct sk_buff *skb, const struct net_device *in, const struct net_device *out, int (*okfn)(struct sk_buff *)) { return 0; }
W int dhcp_snp_ip_rcv(struct sk_buff *skb, struct iphdr *iph) { return 0; }
W int dhcp_snp_ip_check_frame(const struct net_device *dev, const struct iphdr *iph) { return 0; }
W int dhcp_snp_arp_check_frame(const struct net_device *dev, const struct arphdr *arp, unsigned int avail) { return 0; }
W struct list_head dhcp_snp_server;
W spinlock_t server_list_lock;
W int dhcp_snp_server_offer(const u8 *msg, u32 len, const struct net_device *dev, const u8 *src_mac) { return 0; }
W void dhcp_snp_server_ack(const u8 *msg, u32 len, const struct net_device *dev, const u8 *src_mac) {}
W int dhcp_snp_server_fill(const u8 *server_mac, const u8 *msg, u32 len, struct dhcp_snp_server_rec *rec) { return 0; }
// Nothing is written to out16, not even a terminating NUL, so the buffer keeps what the caller had
// in it.
W void dhcp_snp_ip_to_str(const u8 *ip, char *out16) {}
W struct dhcp_snp_server_node *dhcp_snp_find_server(const struct dhcp_snp_server_rec *key) { return nullptr; }
W void dhcp_snp_server_timer_handler(unsigned long data) {}
W struct dhcp_snp_intf_table *intf_table;
W spinlock_t intf_table_lock;
W void dhcp_snp_get_br_name_by_ifindex(s32 ifindex, char *out) {}
W void dhcp_snp_get_vlan(const char *dev_name, const char *br_name, char *vlan) {}
W s32 dhcp_snp_find_intf_by_name(const char *name) { return 0; }
W struct list_head *dhcp_snp_find_dev_by_br_name(const char *br_name, struct list_head *net_device_head) { return nullptr; }
W void dhcp_snp_free_dev_list(struct list_head *net_device_head) {}
W void dhcp_snp_join_timer_handler(unsigned long data) {}
W struct list_head dev_to_join_head;
W spinlock_t dev_to_join_lock;
W struct notifier_block dhcp_snp_netdev_notifier;
// 0 is NOTIFY_DONE, which lets the notifier chain go on to its next member.
W int dhcp_snp_netdev_event(struct notifier_block *nb, unsigned long event, void *ptr) { return 0; }
W struct list_head trans_client_head;
W struct list_head trans_server_head;
W int dhcp_snp_genl_dump(struct sk_buff *skb, struct genl_info *info) { return 0; }
W struct list_head *dhcp_snp_get_client_list_to_netlink(void) { return nullptr; }
W struct list_head *dhcp_snp_get_server_list_to_netlink(void) { return nullptr; }
W struct genl_family dhcp_snp_genl_family;
W struct genl_ops dhcp_snp_genl_ops;
W int dhcp_snp_genl_has_reg;
W int netlink_init(void) { return 0; }
W void netlink_exit(void) {}
W int anti_attack_trans_msg(u8 cmd, void *payload, u32 len) { return 0; }
W struct dhcp_snp_client_msg *dhcp_snp_build_client_msg(const struct dhcp_snp_entry *entry) { return nullptr; }
W int dhcp_snp_notify_add(struct dhcp_snp_client_msg *msg) { return 0; }
W u32 dhcp_snp_renew_secs(u32 expires, u32 now) { return 0; }
W void dhcp_snp_fill_client_msg(const struct dhcp_snp_entry *entry, struct dhcp_snp_client_msg *msg, u32 now) {}
W struct list_head static_ipmac_head;
W spinlock_t static_ipmac_lock;
W extern const struct file_operations dhcp_snp_proc_fops_trust_intf = {};
W extern const struct file_operations dhcp_snp_proc_fops_sercure_intf = {};
W extern const struct file_operations dhcp_snp_proc_fops_static_ipmac = {};
W extern const struct file_operations dhcp_snp_proc_fops_server = {};
// A read that returns 0 means end of file, so a reader sees an empty file, not an error.
W ssize_t dhcp_snp_trust_intf_read(struct file *file, char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_sercure_intf_read(struct file *file, char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_static_ipmac_read(struct file *file, char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_server_read(struct file *file, char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_list_read(int type, char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_server_list_to_user(char __user *buf, size_t count, loff_t *ppos) { return 0; }
W struct list_head *dhcp_snp_get_static_ipmac_list(int *count) { return nullptr; }
W extern const struct file_operations dhcp_snp_proc_fops_del_ipmac = {};
// 0 reports that none of the count bytes were taken, which is neither an error nor acceptance of
// the input.
W ssize_t dhcp_snp_static_ipmac_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_del_ipmac_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos) { return 0; }
W s32 dhcp_snp_enable;
// At 0 the ARP check passes a frame before it reads any of the ARP header.
W s32 dhcp_snp_arp_check;
// At 0 dhcp_snp_ip_checked answers no for every frame. The trusted-server check on replies to port
// 68 does not consult this switch and still applies.
W s32 dhcp_snp_ip_check;
W s32 dhcp_snp_escap_time;
W u32 dhcp_snp_escap_base_time;
W u32 dhcp_snp_filter_begin_time;
W extern const struct file_operations dhcp_snp_proc_fops_enable = {};
W extern const struct file_operations dhcp_snp_proc_fops_arp_check = {};
W extern const struct file_operations dhcp_snp_proc_fops_ip_check = {};
W extern const struct file_operations dhcp_snp_proc_fops_escap_time = {};
W ssize_t dhcp_snp_enable_read(struct file *file, char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_enable_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_arp_check_read(struct file *file, char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_arp_check_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_ip_check_read(struct file *file, char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_ip_check_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_escap_time_read(struct file *file, char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_escap_time_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos) { return 0; }
// Returns 0 with n, table and kbuf untouched, so a caller may read them afterwards only if it set
// them beforehand.
W ssize_t dhcp_snp_get_write_data(const char __user *buf, size_t count, int *n, void **table, size_t entry_size, int chars_per_entry, char **kbuf) { return 0; }
W ssize_t dhcp_snp_copy_write(const char __user *buf, size_t count, char **kbuf) { return 0; }
W char *dhcp_snp_strsep_data(char **cursor, const char *delim) { return nullptr; }
W int dhcp_snp_mac_check(const char *text) { return 0; }
W int dhcp_snp_num_check(const char *text) { return 0; }
W void dhcp_snp_mac_convert(const char *text, u8 *mac) {}
W struct dhcp_snp_trust_table *dhcp_snp_trust_tab;
W struct dhcp_snp_sercure_table *dhcp_snp_sercure_tab;
W spinlock_t trust_lock;
W spinlock_t sercure_lock;
// 0 means not trusted, so this answer refuses: dhcp_snp_reply_refused negates it to 1 and the hook
// drops the server's reply, and an ACK that reaches dhcp_snp_walk_type teaches nothing.
W int dhcp_snp_match_trust_server(int ifindex, const u8 *server_mac) { return 0; }
W int dhcp_snp_sercure_intf_find_intf(int ifindex) { return 0; }
W void dhcp_snp_update_intf(const char *name, int ifindex, const char *br_name) {}
W int dhcp_snp_overall_init(void) { return 0; }
W void dhcp_snp_overall_clear(void) {}
// The table t is neither stored nor freed here, so it remains the caller's, and dhcp_snp_trust_tab
// does not change.
W struct dhcp_snp_trust_table *dhcp_snp_trust_publish(struct dhcp_snp_trust_table *t) { return nullptr; }
W struct dhcp_snp_sercure_table *dhcp_snp_sercure_publish(struct dhcp_snp_sercure_table *t) { return nullptr; }
W ssize_t dhcp_snp_trust_intf_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos) { return 0; }
W ssize_t dhcp_snp_sercure_intf_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos) { return 0; }
