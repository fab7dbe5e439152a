// Start-up and shutdown of the whole module.
//
// Start-up builds everything the hook, the timers, the notifier and the proc
// handlers can reach before any of them is registered; shutdown first stops
// all of those and only then empties and frees the tables. dhcp_snp_exit
// releases exactly what the flags and handles say exists, so it serves every
// start-up failure as well as the unload.
#include "core/dhcp_snp_main.h"

#include "binding/dhcp_snp_aging.h"
#include "binding/dhcp_snp_binding.h"
#include "binding/dhcp_snp_table_list.h"
#include "core/dhcp_snp_entry.h"
#include "inspect/dhcp_snp_drops.h"
#include "inspect/dhcp_snp_hook.h"
#include "inspect/dhcp_snp_server.h"
#include "intf/dhcp_snp_intf.h"
#include "intf/dhcp_snp_join.h"
#include "intf/dhcp_snp_netdev.h"
#include "netlink/dhcp_snp_drop_reports.h"
#include "netlink/dhcp_snp_dump.h"
#include "netlink/dhcp_snp_netlink.h"
#include "procfs/dhcp_snp_list_files.h"
#include "procfs/dhcp_snp_static_files.h"
#include "procfs/dhcp_snp_switch_files.h"
#include "trust/dhcp_snp_trust.h"

MODULE_LICENSE("GPL");

struct module __this_module = {"dhcp_snooping"};

int dhcp_snp_proc_created;
int dhcp_snp_notifier_reg;
int dhcp_snp_hook_has_reg;
struct kmem_cache *dhcp_snp_cachep;
struct timer_list *dhcp_snp_aging_timer;
struct timer_list *dhcp_snp_join_timer;
struct timer_list *dhcp_snp_server_timer;
struct proc_dir_entry *dhcp_snp_proc_dir;

static const struct nf_hook_ops dhcp_snp_hook_ops = {
    .hook = dhcp_snp_hook_func,
    .pf = NFPROTO_BRIDGE,
    .hooknum = NF_BR_PRE_ROUTING,
    .priority = DHCP_SNP_HOOK_PRIORITY, // between bridge DNAT and the bridge filter
};

// The eight files of dhcp_snp_proc_file_init, in creation order.
struct dhcp_snp_proc_file {
	const char *name;            // file name under the directory
	const struct proc_ops *fops; // its operations
};

static const struct dhcp_snp_proc_file dhcp_snp_proc_files[] = {
    {"dhcp_snp_trust_intf", &dhcp_snp_proc_fops_trust_intf},
    {"dhcp_snp_sercure_intf", &dhcp_snp_proc_fops_sercure_intf},
    {"dhcp_snp_arp_check", &dhcp_snp_proc_fops_arp_check},
    {"dhcp_snp_ip_check", &dhcp_snp_proc_fops_ip_check},
    {"dhcp_snp_escap_time", &dhcp_snp_proc_fops_escap_time},
    {"dhcp_snp_static_ipmac", &dhcp_snp_proc_fops_static_ipmac},
    {"dhcp_snp_del_ipmac", &dhcp_snp_proc_fops_del_ipmac},
    {"dhcp_snp_enable", &dhcp_snp_proc_fops_enable},
};

#define DHCP_SNP_TABLE_FILE "dhcp_snp_table"
#define DHCP_SNP_SERVER_FILE "dhcp_snp_server"

const struct nf_hook_ops *dhcp_snp_get_hook(void)
{
	return &dhcp_snp_hook_ops;
}

void dhcp_snp_spin_lock_init(void)
{
	spin_lock_init(&trust_lock);
	spin_lock_init(&sercure_lock);
	spin_lock_init(&static_ipmac_lock);
}

// The switches at their defaults; the escape time runs from now.
static void dhcp_snp_switch_defaults(void)
{
	u32 now = jiffies;

	WRITE_ONCE(dhcp_snp_ip_check, 0);
	WRITE_ONCE(dhcp_snp_arp_check, 0);
	WRITE_ONCE(dhcp_snp_escap_time, DHCP_SNP_DEFAULT_ESCAP_MINUTES);
	WRITE_ONCE(dhcp_snp_enable, 1);
	WRITE_ONCE(dhcp_snp_escap_base_time, now);
	dhcp_snp_filter_begin_set(now + static_cast<u32>(DHCP_SNP_DEFAULT_ESCAP_MINUTES) *
	                                    DHCP_SNP_TICKS_PER_MINUTE);
}

// Every registration and unregistration of the hook, and every test of
// dhcp_snp_hook_has_reg that decides one, holds the enable switch's mutex:
// start-up, the writers of dhcp_snp_enable and shutdown take turns.
static int dhcp_snp_hook_register(void)
{
	int err = 0;

	mutex_lock(&dhcp_snp_enable_mutex);
	dhcp_snp_hook_has_reg = 0;
	if (nf_register_net_hook(&init_net, dhcp_snp_get_hook()) < 0)
		err = -1;
	else
		dhcp_snp_hook_has_reg = 1;
	mutex_unlock(&dhcp_snp_enable_mutex);
	return err;
}

static void dhcp_snp_hook_unregister(void)
{
	mutex_lock(&dhcp_snp_enable_mutex);
	if (dhcp_snp_hook_has_reg) {
		nf_unregister_net_hook(&init_net, dhcp_snp_get_hook());
		dhcp_snp_hook_has_reg = 0;
	}
	mutex_unlock(&dhcp_snp_enable_mutex);
}

int dhcp_snp_proc_init(void)
{
	dhcp_snp_switch_defaults();
	return dhcp_snp_hook_register();
}

int dhcp_snp_proc_file_init(struct proc_dir_entry *dir)
{
	if (!dir)
		return -1;
	for (const struct dhcp_snp_proc_file &f : dhcp_snp_proc_files) {
		if (!proc_create_data(f.name, DHCP_SNP_PROC_MODE, dir, f.fops, nullptr))
			return -1;
	}
	return 0;
}

void dhcp_snp_proc_file_remove_all(struct proc_dir_entry *dir)
{
	for (const struct dhcp_snp_proc_file &f : dhcp_snp_proc_files)
		remove_proc_entry(f.name, dir);
	remove_proc_entry(DHCP_SNP_TABLE_FILE, dir);
	remove_proc_entry(DHCP_SNP_SERVER_FILE, dir);
	remove_proc_entry(DHCP_SNP_PROC_DIR, nullptr);
}

// The directory and its ten files; 0, or -1 after removing what was made.
static int dhcp_snp_proc_create_all(void)
{
	struct proc_dir_entry *dir;

	dir = proc_mkdir(DHCP_SNP_PROC_DIR, nullptr);
	dhcp_snp_proc_dir = dir;
	if (!dir ||
	    !proc_create_data(DHCP_SNP_TABLE_FILE, DHCP_SNP_PROC_MODE, dir,
	                      &dhcp_snp_proc_fops_table, nullptr) ||
	    !proc_create_data(DHCP_SNP_SERVER_FILE, DHCP_SNP_PROC_MODE, dir,
	                      &dhcp_snp_proc_fops_server, nullptr) ||
	    dhcp_snp_proc_file_init(dir) != 0) {
		dhcp_snp_proc_file_remove_all(dir);
		dhcp_snp_proc_dir = nullptr;
		return -1;
	}
	dhcp_snp_proc_created = 1;
	return 0;
}

// A periodic timer first due DHCP_SNP_FIRST_TIMER_TICKS from now, or null.
static struct timer_list *dhcp_snp_timer_start(void (*fn)(struct timer_list *))
{
	struct timer_list *t;

	t = static_cast<struct timer_list *>(kmalloc(sizeof(struct timer_list), GFP_ATOMIC));
	if (!t)
		return nullptr;
	timer_setup(t, fn, 0);
	t->expires = static_cast<u32>(jiffies) + DHCP_SNP_FIRST_TIMER_TICKS;
	add_timer(t);
	return t;
}

// Stop a timer and free it. Every handler re-arms its own timer, so only
// del_timer_sync (which waits for a running handler and undoes its re-arm)
// leaves the timer neither pending nor running.
static void dhcp_snp_timer_stop(struct timer_list **tp)
{
	if (!*tp)
		return;
	del_timer_sync(*tp);
	kfree(*tp);
	*tp = nullptr;
}

static int dhcp_snp_intf_table_create(void)
{
	struct dhcp_snp_intf_table *t;

	t = static_cast<struct dhcp_snp_intf_table *>(
	    kmalloc(sizeof(struct dhcp_snp_intf_table) +
	                DHCP_SNP_INTF_INIT_CAPACITY * sizeof(struct dhcp_snp_intf),
	            GFP_ATOMIC));
	if (!t)
		return -1;
	t->capacity = DHCP_SNP_INTF_INIT_CAPACITY;
	t->count = 0;
	spin_lock_bh(&intf_table_lock);
	intf_table = t;
	spin_unlock_bh(&intf_table_lock);
	return 0;
}

// Remove every binding; each dynamic one is announced as deleted.
static void dhcp_snp_flush_bindings(void)
{
	struct dhcp_snp_entry *e, *tmp;
	struct dhcp_snp_client_msg *msg;
	int i;

	spin_lock_bh(&hash_lock);
	for (i = 0; i < DHCP_SNP_HASH_SIZE; i++) {
		list_for_each_entry_safe(e, tmp, &dhcp_snp_hash[i], list) {
			list_del_rcu(&e->list);
			if (e->type == DHCP_SNP_TYPE_DYNAMIC) {
				WRITE_ONCE(dhcp_snp_dyn_num, dhcp_snp_dyn_num - 1);
				msg = dhcp_snp_build_client_msg(e);
				if (msg)
					anti_attack_trans_msg(DHCP_SNP_CMD_CLIENT_DEL, msg,
					                      sizeof(struct dhcp_snp_client_msg));
			}
			call_rcu(&e->rcu, dhcp_snp_entry_free_rcu);
		}
	}
	WRITE_ONCE(g_ip_zero_num, 0);
	spin_unlock_bh(&hash_lock);
}

static void dhcp_snp_free_servers(void)
{
	struct dhcp_snp_server_node *s, *tmp;

	spin_lock_bh(&server_list_lock);
	list_for_each_entry_safe(s, tmp, &dhcp_snp_server, list) {
		list_del(&s->list);
		kfree(s);
	}
	spin_unlock_bh(&server_list_lock);
}

static void dhcp_snp_free_joins(void)
{
	struct dhcp_snp_join_node *j, *tmp;

	spin_lock_bh(&dev_to_join_lock);
	list_for_each_entry_safe(j, tmp, &dev_to_join_head, list) {
		list_del(&j->list);
		kfree(j);
	}
	spin_unlock_bh(&dev_to_join_lock);
}

static void dhcp_snp_intf_table_free(void)
{
	struct dhcp_snp_intf_table *t;

	spin_lock_bh(&intf_table_lock);
	t = intf_table;
	intf_table = nullptr;
	spin_unlock_bh(&intf_table_lock);
	kfree(t);
}

void dhcp_snp_exit(void)
{
	// Nothing may reach the tables any more: files, hook, timers, notifier.
	// The files go first: their removal waits for every read and write in
	// progress and refuses later ones, so no writer of dhcp_snp_enable can
	// register the hook again once it is unregistered below, and no other
	// writer is left to touch what the steps after free.
	if (dhcp_snp_proc_created) {
		dhcp_snp_proc_file_remove_all(dhcp_snp_proc_dir);
		dhcp_snp_proc_dir = nullptr;
		dhcp_snp_proc_created = 0;
	}
	dhcp_snp_hook_unregister();
	dhcp_snp_timer_stop(&dhcp_snp_aging_timer);
	dhcp_snp_timer_stop(&dhcp_snp_join_timer);
	dhcp_snp_timer_stop(&dhcp_snp_server_timer);
	if (dhcp_snp_notifier_reg) {
		unregister_netdevice_notifier(&dhcp_snp_netdev_notifier);
		dhcp_snp_notifier_reg = 0;
	}

	// Now empty and free the tables; the family still carries the events.
	if (dhcp_snp_cachep)
		dhcp_snp_flush_bindings();
	dhcp_snp_free_servers();
	dhcp_snp_free_joins();
	// Every entry waiting for its readers goes back to the cache before it
	// is destroyed, and nothing is left when unload reports.
	rcu_barrier();
	if (dhcp_snp_cachep) {
		kmem_cache_destroy(dhcp_snp_cachep);
		dhcp_snp_cachep = nullptr;
	}
	dhcp_snp_overall_clear();
	dhcp_snp_intf_table_free();
	netlink_exit();
}

// Step 1 and 2: the state, the locks and the empty lists.
static void dhcp_snp_state_init(void)
{
	int i;

	dhcp_snp_dyn_num = 0;
	g_ip_zero_num = 0;
	dhcp_snp_notifier_reg = 0;
	dhcp_snp_proc_created = 0;
	dhcp_snp_hook_has_reg = 0;
	dhcp_snp_cachep = nullptr;
	dhcp_snp_aging_timer = nullptr;
	dhcp_snp_join_timer = nullptr;
	dhcp_snp_server_timer = nullptr;
	dhcp_snp_proc_dir = nullptr;
	intf_table = nullptr;

	spin_lock_init(&hash_lock);
	spin_lock_init(&server_list_lock);
	spin_lock_init(&intf_table_lock);
	spin_lock_init(&dev_to_join_lock);
	dhcp_snp_spin_lock_init();
	dhcp_snp_drops_clear();
	dhcp_snp_drop_reports_init();

	for (i = 0; i < DHCP_SNP_HASH_SIZE; i++)
		INIT_LIST_HEAD(&dhcp_snp_hash[i]);
	INIT_LIST_HEAD(&dhcp_snp_server);
	INIT_LIST_HEAD(&dev_to_join_head);
	INIT_LIST_HEAD(&static_ipmac_head);
	INIT_LIST_HEAD(&trans_client_head);
	INIT_LIST_HEAD(&trans_server_head);
}

int init_module(void)
{
	int err;

	dhcp_snp_state_init();

	// The switch defaults; the hook comes only once the tables exist.
	dhcp_snp_switch_defaults();

	dhcp_snp_cachep =
	    kmem_cache_create(DHCP_SNP_CACHE_NAME, sizeof(struct dhcp_snp_entry), 0, 0, nullptr);
	if (!dhcp_snp_cachep)
		goto fail;
	if (dhcp_snp_overall_init() != 0)
		goto fail;
	if (dhcp_snp_intf_table_create() != 0)
		goto fail;

	dhcp_snp_aging_timer = dhcp_snp_timer_start(dhcp_snp_aging_timer_handler);
	if (!dhcp_snp_aging_timer)
		goto fail;
	dhcp_snp_join_timer = dhcp_snp_timer_start(dhcp_snp_join_timer_handler);
	if (!dhcp_snp_join_timer)
		goto fail;
	dhcp_snp_server_timer = dhcp_snp_timer_start(dhcp_snp_server_timer_handler);
	if (!dhcp_snp_server_timer)
		goto fail;

	if (dhcp_snp_hook_register() != 0)
		goto fail;

	if (dhcp_snp_proc_create_all() != 0)
		goto fail;

	err = register_netdevice_notifier(&dhcp_snp_netdev_notifier);
	if (err) {
		dhcp_snp_exit();
		return err;
	}
	dhcp_snp_notifier_reg = 1;

	if (netlink_init() != 0)
		goto fail;
	return 0;

fail:
	dhcp_snp_exit();
	return -1;
}

void cleanup_module(void)
{
	dhcp_snp_exit();
}
